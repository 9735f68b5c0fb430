// The keyboard object on a real pseudo-terminal as descriptor 0: bursts,
// real gaps, waiting, interrupted reads and the end of input. Each case runs
// in a forked child that reports every key code it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/console_input.h"
#include "support/pty.h"

namespace {

// Raw mode on the terminal, as the output object would set it, then "R" on
// descriptor 1 so that the parent sends nothing before the child is ready.
void RawAndReady() {
    termios t{};
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
    write(1, "R", 1);
}

// Child: reads keys until it has seen `stop` as a plain key (not as the code
// after a 0) and reports each as a decimal number and a blank.
int ReportKeysUntil(std::uint8_t stop) {
    RawAndReady();
    TInput in;
    bool afterZero = false;
    for (int i = 0; i < 100; ++i) {
        std::uint8_t k = in.ReadKey();
        TerminalChild::Report(std::to_string(k) + " ");
        if (k == stop && !afterZero) return 0;
        afterZero = !afterZero && k == 0;
    }
    return 1;
}

void Pause(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

struct Piece {
    int GapBeforeMs;
    std::string Bytes;  // sent in one write
};

struct TermCase {
    const char* Name;
    std::vector<Piece> Pieces;
    std::string Keys;  // the child's reports
};

TEST(KeyboardOnTerminal, BurstsAndGaps) {
    // Gaps of 400 ms stand for "later"; pieces without a gap go in one write.
    const TermCase cases[] = {
        {"sequences and keys at once", {{0, "\x1b[A\x1bOPabc\x7fq"}}, "0 72 0 59 97 98 99 8 113 "},
        {"ESC, then a letter later", {{0, "\x1b"}, {400, "Aq"}}, "27 65 113 "},
        {"ESC [, then the final byte later", {{0, "\x1b["}, {400, "Aq"}}, "0 65 113 "},
        {"ESC alone, then a sequence", {{0, "\x1b"}, {400, "\x1b[Dq"}}, "27 0 75 113 "},
        {"Alt key and passed-through input", {{0, "\x1bx\x1b[Zq"}}, "0 45 27 91 90 113 "},
    };
    for (const TermCase& c : cases) {
        TerminalChild child([] { return ReportKeysUntil('q'); });
        ASSERT_TRUE(child.WaitForOutput("R")) << c.Name;
        for (const Piece& p : c.Pieces) {
            if (p.GapBeforeMs) Pause(p.GapBeforeMs);
            child.Send(p.Bytes);
        }
        EXPECT_EQ(child.ExitCode(), 0) << c.Name;
        EXPECT_EQ(child.Reports(), c.Keys) << c.Name;
    }
}

TEST(KeyboardOnTerminal, LoneEscArrivesAfterTheShortWait) {
    TerminalChild child([] {
        RawAndReady();
        TInput in;
        // Wait for the ESC to be there, then time the call alone.
        while (!in.KeyWait(-1)) {
        }
        long start = NowMs();
        std::uint8_t k = in.ReadKey();
        long took = NowMs() - start;
        TerminalChild::Report(std::to_string(k) + (took >= 10 && took < 5000 ? " timed" : " untimed"));
        return 0;
    });
    ASSERT_TRUE(child.WaitForOutput("R"));
    child.Send("\x1b");
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "27 timed");
}

TEST(KeyboardOnTerminal, KeyWaitAndKeyPressedReadNothing) {
    TerminalChild child([] {
        RawAndReady();
        TInput in;
        std::string r;
        long start = NowMs();
        r += in.KeyPressed() ? "P" : "p";
        r += in.KeyWait(100) ? "W" : "w";
        r += NowMs() - start >= 95 ? "+" : "-";
        TerminalChild::Report(r + " ");
        while (!in.KeyWait(-1)) {
        }
        r = std::string(in.KeyPressed() ? "P" : "p");
        r += in.KeyWait(0) ? "W" : "w";
        r += std::to_string(in.TtyCount);  // nothing read yet
        r += " ";
        r += std::to_string(in.ReadKey());
        r += in.KeyPressed() ? "P" : "p";
        TerminalChild::Report(r);
        return 0;
    });
    ASSERT_TRUE(child.WaitForOutput("R"));
    Pause(500);
    child.Send("z");
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "pw+ PW0 122p");
}

void IgnoreSignal(int) {}

TEST(KeyboardOnTerminal, InterruptedWaitKeepsWaiting) {
    TerminalChild child([] {
        struct sigaction sa {};
        sa.sa_handler = IgnoreSignal;  // no SA_RESTART: the wait fails with EINTR
        sigaction(SIGUSR1, &sa, nullptr);
        RawAndReady();
        TInput in;
        std::uint8_t k = in.ReadKey();
        TerminalChild::Report(std::to_string(k) + (in.InputEnded() ? " ended" : " open"));
        return 0;
    });
    ASSERT_TRUE(child.WaitForOutput("R"));
    Pause(200);
    child.Signal(SIGUSR1);
    Pause(200);
    child.Signal(SIGUSR1);
    Pause(200);
    child.Send("k");
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "107 open");
}

volatile sig_atomic_t g_ticks = 0;

void CountTickAndStopAfterMany(int) {
    g_ticks = g_ticks + 1;
    if (g_ticks >= 100) {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}

TEST(KeyboardOnTerminal, InterruptedKeyWaitKeepsItsTimeOut) {
    // A signal every 30 ms (for 3 s at most) cuts a 300 ms wait many times;
    // it must still end after about 300 ms, not start over at each signal.
    TerminalChild child([] {
        struct sigaction sa {};
        sa.sa_handler = CountTickAndStopAfterMany;  // no SA_RESTART
        sigaction(SIGALRM, &sa, nullptr);
        RawAndReady();
        TInput in;
        itimerval tick{{0, 30000}, {0, 30000}};
        setitimer(ITIMER_REAL, &tick, nullptr);
        long start = NowMs();
        bool got = in.KeyWait(300);
        long took = NowMs() - start;
        TerminalChild::Report(std::string(got ? "key" : "timed out") +
                              (took >= 290 && took < 2000 ? " in time" : " after " + std::to_string(took)));
        return 0;
    });
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "timed out in time");
}

TEST(KeyboardOnTerminal, EndOfInputReturnsZeroAtOnceAndIsReported) {
    // A closed pipe, /dev/null and a closed descriptor all end the input.
    enum Source { ClosedPipe, DevNull, NoDescriptor };
    for (Source src : {ClosedPipe, DevNull, NoDescriptor}) {
        TerminalChild child([src] {
            if (src == ClosedPipe) {
                int p[2];
                if (pipe(p) != 0) return 2;
                write(p[1], "ab", 2);
                close(p[1]);
                dup2(p[0], 0);
                close(p[0]);
            } else if (src == DevNull) {
                int fd = open("/dev/null", O_RDONLY);
                dup2(fd, 0);
                close(fd);
            } else {
                close(0);
            }
            TInput in;
            std::string r;
            if (src == ClosedPipe) {
                r += static_cast<char>(in.ReadKey());
                r += static_cast<char>(in.ReadKey());
            }
            r += in.InputEnded() ? "E" : "e";
            long start = NowMs();
            int zeros = 0;
            for (int i = 0; i < 1000; ++i) zeros += in.ReadKey() == 0;
            r += " ";
            r += std::to_string(zeros);
            r += in.InputEnded() ? " E" : " e";
            r += in.KeyPressed() ? "P" : "p";
            r += in.KeyWait(-1) ? "W" : "w";
            in.PurgeInputData();
            r += NowMs() - start < 5000 ? " quick" : " slow";
            TerminalChild::Report(r);
            return 0;
        });
        EXPECT_EQ(child.ExitCode(), 0) << src;
        EXPECT_EQ(child.Reports(), std::string(src == ClosedPipe ? "ab" : "") + "e 1000 EPW quick") << src;
    }
}

}  // namespace
