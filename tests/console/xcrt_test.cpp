// The CRT procedures and the console objects' life: start-up and its window
// limits, the terminal settings after every way the program can end, and the
// bytes, write boundaries and shadow cells of the procedures. Everything
// that starts the console runs in a forked child on a pseudo-terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "console/xcrt.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "utils/xfileio.h"

namespace {

using Messages = std::vector<std::string>;

const std::string kStartupWrites[] = {"\x1b(U\x1b[0m", "\x1b[2J\x1b[1;1H"};
// Freeing the console selects the normal character map again, after the
// pending output.
const std::string kMapBack = "\x1b(B";
// An ending signal or a crash leaves the screen as a normal end does, in
// one write.
const std::string kSignalEnd = "\x1b[25;1H\x1b[0m\x1b[2J\x1b[1;1H\x1b(B";

std::string N(int v) { return std::to_string(v); }

long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// ---- Window-centred text ------------------------------------------------------

struct WindowSave {
    std::uint8_t max = WindMax, min = WindMin;
    ~WindowSave() {
        WindMax = max;
        WindMin = min;
    }
};

TEST(WindowCentredText, CentreAndRightInTheWindowWidth) {
    WindowSave keep;
    const std::string ten = "0123456789";
    const std::string hundred(100, 'h');
    const std::string eighty(80, 'e');
    struct {
        std::uint8_t windMax;
        std::string in, center, right;
    } cases[] = {
        {79, ten, std::string(35, ' ') + ten, std::string(70, ' ') + ten},
        {79, eighty, eighty, eighty},
        {79, hundred, hundred, std::string(80, 'h')},
        {79, "", std::string(40, ' '), std::string(80, ' ')},
        {79, "abc", std::string(38, ' ') + "abc", std::string(77, ' ') + "abc"},
        {131, ten, std::string(61, ' ') + ten, std::string(122, ' ') + ten},
        // 256 columns: Right fills a whole short string.
        {255, ten, std::string(123, ' ') + ten, std::string(245, ' ') + ten},
    };
    for (const auto& c : cases) {
        WindMax = c.windMax;
        WindMin = 0;
        EXPECT_EQ(Center(c.in).str(), c.center) << int(c.windMax) << " " << c.in;
        EXPECT_EQ(Right(c.in).str(), c.right) << int(c.windMax) << " " << c.in;
    }
}

// ---- Start-up --------------------------------------------------------------------

TEST(ConsoleLife, StartupWritesTwiceAndTakesTheWindowLimits) {
    struct {
        TerminalChild::Mode mode;
        unsigned short cols, rows;
        std::string limits;  // ScreenWidth ScreenHeight WindMax WindMin, TerminalSizeAtStart
    } cases[] = {
        {TerminalChild::Mode::Terminal, 80, 25, "80 25 79 0 80x25"},
        {TerminalChild::Mode::Terminal, 132, 40, "132 40 131 0 132x40"},
        {TerminalChild::Mode::Terminal, 300, 70, "44 70 43 0 300x70"},  // low 8 bits, the size whole
        {TerminalChild::Mode::Terminal, 60, 20, "60 20 59 0 60x20"},
        {TerminalChild::Mode::Terminal, 0, 0, "80 25 79 0 80x25"},    // no size reported
        {TerminalChild::Mode::Terminal, 60, 0, "60 25 59 0 60x25"},   // each 0 on its own
        {TerminalChild::Mode::Packets, 132, 40, "80 25 79 0 80x25"},  // standard output no terminal
    };
    for (const auto& c : cases) {
        TerminalChild::Options opt;
        opt.mode = c.mode;
        opt.cols = c.cols;
        opt.rows = c.rows;
        TerminalChild child(
            [] {
                ConsoleShutdown();  // before start-up: nothing to free
                std::string r = ConsoleStarted() ? "S" : "s";
                ConsoleStartup();
                ConsoleStartup();  // once only
                r += ConsoleStarted() ? "S " : "s ";
                r += N(ScreenWidth) + " " + N(ScreenHeight) + " " + N(WindMax) + " " + N(WindMin);
                const TTerminalSize size = TerminalSizeAtStart();
                r += " " + std::to_string(size.Columns) + "x" + std::to_string(size.Rows) + " ";
                r += N(Screen.TextAttr) + " " + N(WhereX()) + "," + N(WhereY());
                TerminalChild::Report(r);
                ConsoleShutdown();
                ConsoleShutdown();
                return ConsoleStarted() ? 1 : 0;
            },
            opt);
        EXPECT_EQ(child.ExitCode(), 0);
        EXPECT_EQ(child.Reports(), "sS " + c.limits + " 7 1,1");
        if (c.mode == TerminalChild::Mode::Packets) {
            EXPECT_EQ(child.Messages(), (Messages{kStartupWrites[0], kStartupWrites[1], kMapBack}));
        }
    }
}

// ---- Every end of the program restores the terminal ---------------------------

void CleanupMark() { write(1, "[cleanup]", 9); }

enum class End { ShutdownAndReturn, ExitFromMain, ExitWithStatus, FatalPath, FatalInColour, Term, Hangup, IgnoredSignals };

int RunUntil(End end) {
    dup2(1, 2);  // the fatal report lands on the terminal, after the restore
    ConsoleStartup();
    AddShutdownProc(CleanupMark);  // later work of the program, e.g. removing files
    Write("ready");
    BufAddStr("pending");
    // The parent checks the settings while the child waits here, then sends
    // a key (or the signal).
    if (end != End::Term && end != End::Hangup) ReadKey();
    switch (end) {
        case End::ShutdownAndReturn:
            ConsoleShutdown();
            return 0;
        case End::ExitFromMain:
            std::exit(0);  // what returning from main does
        case End::ExitWithStatus:
            RunShutdownProcs();
            std::exit(3);
        case End::FatalInColour:
            Screen.SetTextAttr(0);  // as a page's never-written cells leave it
            BufAddStr("pending");
            [[fallthrough]];
        case End::FatalPath:
            FatalIOError("read", "doc.txt", 5);
        case End::IgnoredSignals:
            // A closed pipe or the file-size limit fails the write instead.
            raise(SIGPIPE);
            raise(SIGXFSZ);
            ConsoleShutdown();
            return 0;
        case End::Term:
        case End::Hangup:
            for (;;) ReadKey();  // blocked in a read when the signal comes
    }
    return 9;
}

TEST(ConsoleLife, EveryEndRestoresTheTerminalSettingsExactly) {
    struct {
        const char* name;
        End end;
        int signal;  // sent once the child is ready
        int exitCode;
        std::string tail;  // expected at the end of the output
    } cases[] = {
        {"shutdown and return", End::ShutdownAndReturn, 0, 0, "readypending" + kMapBack},
        {"exit from main", End::ExitFromMain, 0, 0, "ready[cleanup]pending" + kMapBack},
        {"exit with a status", End::ExitWithStatus, 0, 3, "ready[cleanup]pending" + kMapBack},
        // The report's line feed reaches the terminal as CR LF: output
        // processing was on again when the report was printed.
        {"fatal path", End::FatalPath, 0, 1, "\r\n"},
        {"fatal path with a page's colours", End::FatalInColour, 0, 1, "\r\n"},
        // The screen is left as at a normal end before the terminal's
        // settings come back; the pending output is dropped.
        {"SIGTERM", End::Term, SIGTERM, 128 + SIGTERM, "ready" + kSignalEnd + "[cleanup]"},
        {"SIGHUP", End::Hangup, SIGHUP, 128 + SIGHUP, "ready" + kSignalEnd + "[cleanup]"},
        // Raw mode keeps the keyboard from sending these; another process can.
        {"SIGINT", End::Term, SIGINT, 128 + SIGINT, "ready" + kSignalEnd + "[cleanup]"},
        {"SIGQUIT", End::Term, SIGQUIT, 128 + SIGQUIT, "ready" + kSignalEnd + "[cleanup]"},
        {"SIGPIPE and SIGXFSZ ignored", End::IgnoredSignals, 0, 0, "readypending" + kMapBack},
    };
    for (const auto& c : cases) {
        End end = c.end;
        TerminalChild child([end] { return RunUntil(end); });
        ASSERT_TRUE(child.WaitForOutput("ready")) << c.name;
        termios during = child.Settings();
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name << ": raw while running";
        EXPECT_EQ(during.c_oflag & OPOST, 0u) << c.name;
        if (c.signal) {
            child.Signal(c.signal);
        } else {
            child.Send("g");
        }
        int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        EXPECT_EQ(TermiosDiff(child.Settings(), child.InitialSettings()), "") << c.name;
        const std::string& out = child.Output();
        ASSERT_GE(out.size(), c.tail.size()) << c.name;
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.name << ": " << out;
        if (c.end == End::FatalInColour) {
            // The colours come back with the pending output, before the report.
            EXPECT_NE(out.find("[cleanup]pending\x1b[30mpending\x1b[0m" + kMapBack), std::string::npos) << out;
        }
        if (c.end == End::FatalPath || c.end == End::FatalInColour) {
            EXPECT_NE(out.find("[cleanup]"), std::string::npos);
            EXPECT_NE(out.find("doc.txt"), std::string::npos) << out;
            EXPECT_LT(out.find("pending"), out.find("doc.txt")) << "pending output written before the report";
            EXPECT_LT(out.find(kMapBack), out.find("doc.txt")) << "the report in the normal character map";
        }
    }
}

// ---- A crash restores the terminal, erases the files and ends by its signal -----

enum class Crash { Abort, UncaughtException, Fault, Segv, Bus, Fpe, Ill, StackOverflow };

void Throw() { throw std::bad_alloc(); }
void EscapeNoexcept() noexcept { Throw(); }  // std::terminate, as for an uncaught exception

// A real invalid access that no sanitizer checks first: a page without
// access rights.
void WriteToForbiddenPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::_Exit(8);
    *static_cast<volatile char*>(page) = 1;
}

// Recursion without end: each frame's buffer is still read after the call
// returns, so every call keeps a real frame on the stack.
int Recurse(volatile char* caller) {
    volatile char frame[512];
    frame[0] = caller[0];
    frame[sizeof frame - 1] = 1;
    if (frame[0] == 0) return 0;  // never taken
    return Recurse(frame) + frame[sizeof frame - 1];
}

int OverflowTheStack() {
    const rlimit small{256 * 1024, 256 * 1024};  // a quick overflow, whatever the inherited limit
    setrlimit(RLIMIT_STACK, &small);
    volatile char start = 1;
    return Recurse(&start);
}

// The file that the crash cleanup erases: a fixed buffer, as the cleanup
// must be async-signal-safe.
char CrashLeftover[256];
void EraseCrashLeftover() { unlink(CrashLeftover); }

int CrashAfterStartup(Crash how) {
    SetCrashCleanup(EraseCrashLeftover);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the default action, without a core file in the build tree
    // The signals as the program finds them (a sanitizer would report first).
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
    dup2(1, 2);  // the library's report of the uncaught exception
    ConsoleStartup();
    Write("ready");
    ReadKey();
    switch (how) {
        case Crash::Abort: std::abort();
        case Crash::UncaughtException: EscapeNoexcept(); break;
        case Crash::Fault: WriteToForbiddenPage(); break;
        case Crash::Segv: raise(SIGSEGV); break;
        case Crash::Bus: raise(SIGBUS); break;
        case Crash::Fpe: raise(SIGFPE); break;
        case Crash::Ill: raise(SIGILL); break;
        case Crash::StackOverflow: OverflowTheStack(); break;
    }
    return 9;
}

TEST(ConsoleLife, CrashRestoresTheTerminalErasesTheFilesAndEndsByItsSignal) {
    const struct {
        const char* name;
        Crash how;
        int signal;
    } cases[] = {
        {"abort", Crash::Abort, SIGABRT},
        {"uncaught exception", Crash::UncaughtException, SIGABRT},
        {"invalid access", Crash::Fault, SIGSEGV},
        {"SIGSEGV", Crash::Segv, SIGSEGV},
        {"SIGBUS", Crash::Bus, SIGBUS},
        {"SIGFPE", Crash::Fpe, SIGFPE},
        {"SIGILL", Crash::Ill, SIGILL},
        // The handler can only run on a stack of its own.
        {"stack overflow", Crash::StackOverflow, SIGSEGV},
    };
    TempDir dir;
    const std::string leftover = dir.File("leftover.txt");
    ASSERT_LT(leftover.size(), sizeof CrashLeftover);
    std::strcpy(CrashLeftover, leftover.c_str());
    for (const auto& c : cases) {
        Crash how = c.how;
        dir.Write("leftover.txt", "x");
        TerminalChild child([how] { return CrashAfterStartup(how); });
        ASSERT_TRUE(child.WaitForOutput("ready")) << c.name;
        EXPECT_EQ(child.Settings().c_lflag & (ICANON | ECHO), 0u) << c.name << ": raw while running";
        child.Send("g");
        int status = child.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
        EXPECT_EQ(TermiosDiff(child.Settings(), child.InitialSettings()), "") << c.name;
        EXPECT_NE(child.Output().find("ready" + kSignalEnd), std::string::npos) << c.name << ": screen left as at a normal end";
        EXPECT_NE(access(leftover.c_str(), F_OK), 0) << c.name << ": the crash cleanup erases the file";
    }
}

TEST(ConsoleLife, RawModeStartsFromAnySettingsAndReturnsToThem) {
    // An unusual starting state (no echo, but canonical, odd control
    // characters) comes back unchanged.
    termios t{};
    {
        TerminalChild probe([] { return 0; });
        t = probe.InitialSettings();
        probe.Wait();
    }
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_cc[VMIN] = 7;
    t.c_cc[VTIME] = 3;
    t.c_cc[VINTR] = 1;
    TerminalChild::Options opt;
    opt.initial = &t;
    TerminalChild child(
        [] {
            ConsoleStartup();
            ConsoleShutdown();
            return 0;
        },
        opt);
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(TermiosDiff(child.Settings(), t), "");
}

// ---- The procedures -------------------------------------------------------------

const Messages kAnyWrites = {"(not compared)"};

struct ProcCase {
    const char* name;
    std::function<std::string()> action;  // runs after start-up; its result is reported
    Messages writes;                      // every write after start-up, unless kAnyWrites
    std::string report;
};

std::string Attr() { return N(Screen.TextAttr); }
std::string Where() { return N(WhereX()) + "," + N(WhereY()); }

// Shadow characters of row y, columns x1..x2.
std::string Row(int y, int x1, int x2) {
    std::string r;
    for (int x = x1; x <= x2; ++x) r += static_cast<char>(GetCharAt(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)));
    return r;
}

void RunProcCases(const std::vector<ProcCase>& cases) {
    for (const ProcCase& c : cases) {
        TerminalChild::Options opt;
        opt.mode = TerminalChild::Mode::Packets;
        auto action = c.action;
        TerminalChild child(
            [action] {
                ConsoleStartup();
                TerminalChild::Report(action());
                ConsoleShutdown();
                return 0;
            },
            opt);
        EXPECT_EQ(child.ExitCode(), 0) << c.name;
        Messages got = child.Messages();
        ASSERT_GE(got.size(), 3u) << c.name;
        // The shutdown's last write ends with the map, after what was pending.
        ASSERT_TRUE(got.back().ends_with(kMapBack)) << c.name << ": " << got.back();
        got.back().resize(got.back().size() - kMapBack.size());
        if (got.back().empty()) got.pop_back();
        EXPECT_EQ(got[0], kStartupWrites[0]) << c.name;
        EXPECT_EQ(got[1], kStartupWrites[1]) << c.name;
        if (c.writes != kAnyWrites) {
            EXPECT_EQ(Messages(got.begin() + 2, got.end()), c.writes) << c.name;
        }
        EXPECT_EQ(child.Reports(), c.report) << c.name;
    }
}

TEST(CrtProcedures, ColourChangesTakeTwoSteps) {
    RunProcCases({
        {"TextColor 14 from 7", [] { TextColor(14); BufFlush(); return Attr(); },
         {"\x1b[30m\x1b[0;1;33m"}, "14"},
        {"TextColor 14 from 14", [] { SetTextAttr(14); BufFlush(); TextColor(14); BufFlush(); return Attr(); },
         {"\x1b[1;33m", "\x1b[0;30m\x1b[0;1;33m"}, "14"},
        {"HighVideo from 7", [] { HighVideo(); BufFlush(); return Attr(); }, {"\x1b[30m\x1b[0;1m"}, "15"},
        {"LowVideo from 15", [] { SetTextAttr(15); LowVideo(); BufFlush(); return Attr(); },
         {"\x1b[1m\x1b[0;30m\x1b[0m"}, "7"},
        {"TextBackground 1 from 7", [] { TextBackground(1); BufFlush(); return Attr(); }, {"\x1b[0;44m"}, "23"},
        {"TextBackground 9 from 7", [] { TextBackground(9); BufFlush(); return Attr(); }, {"\x1b[0;5;44m"}, "151"},
        {"NormVideo from 158", [] { SetTextAttr(158); NormVideo(); return Attr() + " " + N(GetTextAttr()); },
         kAnyWrites, "7 7"},
        {"colour parts", [] {
             SetTextAttr(158);
             std::string r = N(CurrentFG()) + " " + N(CurrentBG()) + " " + N(FgColor(158)) + " " + N(BgColor(158));
             SetTextAttr(7);
             return r + " " + AttrToAnsi(14).str() + Attr();
         }, kAnyWrites, "14 9 14 9 \x1b[1;33m7"},
    });
}

TEST(CrtProcedures, OutputAndCursor) {
    const std::string eighty(80, '=');
    RunProcCases({
        {"GotoX and GotoY keep the other coordinate", [] {
             GotoXY(3, 7);
             GotoX(10);
             std::string r = Where();
             GotoY(2);
             return r + " " + Where();
         }, {"\x1b[7;3H", "\x1b[7;10H", "\x1b[2;10H"}, "10,7 10,2"},
        {"Write and both WriteLn", [] { Write("ab"); WriteLn("cd"); WriteLn(); return Where(); },
         {"ab", "cd\r\n", "\r\n"}, "1,3"},
        {"Enable_ANSI_Unix through the character path", [] { Enable_ANSI_Unix(); return Where() + Row(1, 2, 3); },
         {"\x1b(U\x1b[0m"}, "8,1(U"},
        {"CursorBlock", [] { CursorBlock(); return Where(); }, {"\x1b[?112c\x07\r\n"}, "1,2"},
        {"HalfBlock", [] { HalfBlock(); return Where(); }, {"\x1b[?2c\x07\r\n"}, "1,2"},
        {"CenterLine of 10", [] { CenterLine("0123456789", 5); return Where() + Row(5, 35, 35); },
         {"\x1b[5;35H", "0123456789\x1b[1;1H"}, "1,1 "},
        {"CenterLine of 80 with codes", [eighty] { CenterLine("|14" + eighty, 5); return Where(); },
         {"\x1b[5;1H", "\x1b[1;33m" + eighty + "\x1b[0m\x1b[1;1H"}, "1,1"},
        {"WriteXYPipe counts the visible length", [] { WriteXYPipe(2, 3, 7, "|14Hi"); return Where() + Attr(); },
         {"\x1b[3;2H", "\x1b[1;33mHi\x1b[0m\x1b[1;1H"}, "1,17"},
        {"WriteXY puts attribute and cursor back", [] {
             GotoXY(4, 4);
             WriteXY(10, 5, 31, "Hi");
             return Where() + Attr() + Row(5, 10, 11) + N(GetAttrAt(10, 5));
         }, {"\x1b[4;4H", "\x1b[5;10H", "\x1b[1;44mHi", "\x1b[0m\x1b[4;4H"}, "4,47Hi31"},
        {"WritePipe keeps the last code", [] { WritePipe("a|12b"); return Attr() + Row(1, 1, 2); },
         {"a\x1b[1;31mb"}, "12ab"},
        {"ClrScr and ClearEOL", [] { GotoXY(5, 5); ClearEOL(); ClrScr(); return Where(); },
         {"\x1b[5;5H", "\x1b[K", "\x1b[2J\x1b[1;1H"}, "1,1"},
        {"SetWindow", [] { SetWindow(1, 5, 80, 7, true); return Where(); }, {"\x1b[5;7r\x1b[5;1H"}, "1,5"},
    });
}

TEST(CrtProcedures, ShadowCellsAndAreas) {
    RunProcCases({
        {"ClearArea fills columns X1..X2 of each row", [] {
             ClearArea(5, 3, 10, 4, '#');
             return Row(2, 4, 11) + "|" + Row(3, 4, 11) + "|" + Row(4, 4, 11) + "|" + Row(5, 4, 11) + "|" + Where();
         },
         {"\x1b[3;5H", "######", "\x1b[1;1H", "\x1b[4;5H", "######", "\x1b[1;1H"},
         "        | ###### | ###### |        |1,1"},
        {"ClearArea with the rows reversed", [] { ClearArea(5, 4, 10, 3, '#'); return Row(3, 5, 10) + Row(4, 5, 10); },
         {}, "            "},
        {"cells outside the screen", [] {
             TConsoleScreenRec before = Screen.Buffer;
             for (auto xy : {std::pair{0, 5}, std::pair{81, 5}, std::pair{10, 26}}) {
                 SetCharAt('Z', static_cast<std::uint8_t>(xy.first), static_cast<std::uint8_t>(xy.second));
                 SetAttrAt(31, static_cast<std::uint8_t>(xy.first), static_cast<std::uint8_t>(xy.second));
             }
             Screen.Buffer[26][10].UnicodeChar = 'Q';  // a row the screen does not use
             std::string r = std::string(1, static_cast<char>(GetCharAt(0, 5))) +
                             static_cast<char>(GetCharAt(81, 5)) + static_cast<char>(GetCharAt(10, 26));
             Screen.Buffer[26][10].UnicodeChar = ' ';
             return r + (std::memcmp(&before, &Screen.Buffer, sizeof before) == 0 ? "same" : "changed");
         }, {}, "   same"},
        {"cells inside the screen", [] {
             SetCharAt('Z', 80, 25);
             SetAttrAt(31, 80, 25);
             SetCharAt('A', 1, 1);
             return Row(25, 80, 80) + N(GetAttrAt(80, 25)) + Row(1, 1, 1) + N(GetAttrAt(1, 1)) + Where();
         }, {}, "Z31A71,1"},
    });
}

TEST(CrtProcedures, SaveAndRestoreRoundTrip) {
    // The byte stream of a restore is long; only the model is compared here.
    TerminalChild::Options opt;
    opt.mode = TerminalChild::Mode::Packets;
    TerminalChild child(
        [] {
            ConsoleStartup();
            WriteXY(1, 1, 14, "saved");
            GotoXY(9, 9);
            SetTextAttr(30);
            TConsoleImageRec image{};
            SaveScreen(image);
            TConsoleScreenRec before = Screen.Buffer;
            WriteXY(1, 1, 7, "xxxxxxx");
            ClearArea(1, 20, 80, 25, '*');
            GotoXY(40, 20);
            SetTextAttr(7);
            RestoreScreen(image);
            bool same = std::memcmp(&before, &Screen.Buffer, 25 * sizeof(TConsoleLineRec)) == 0;
            TerminalChild::Report(std::string(same ? "same " : "differs ") + Where() + " " + Attr());
            ConsoleShutdown();
            return 0;
        },
        opt);
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "same 9,9 30");
}

TEST(CrtProcedures, CtrlCAndDelay) {
    TerminalChild child([] {
        ConsoleStartup();
        Write("R");
        while (!KeyWait(-1)) {
        }
        std::string r;
        r += CtrlC() ? "T" : "F";  // "x": consumed and lost
        r += CtrlC() ? "T" : "F";  // Ctrl-C
        long start = NowMs();
        r += CtrlC() ? "T" : "F";  // nothing pending: at once
        r += NowMs() - start < 1000 ? " quick" : " slow";
        start = NowMs();
        Delay(60);
        r += NowMs() - start >= 55 ? " slept" : " short";
        r += KeyPressed() ? " P" : " p";
        TerminalChild::Report(r);
        ConsoleShutdown();
        return 0;
    });
    ASSERT_TRUE(child.WaitForOutput("R"));
    child.Send("x\x03");
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "FTF quick slept p");
    EXPECT_NE(child.Output().find("Ctrl-C pressed\r\n"), std::string::npos);
}

TEST(CrtProcedures, KeysThroughTheConsole) {
    TerminalChild child([] {
        ConsoleStartup();
        Write("R");
        std::string r;
        for (int i = 0; i < 6; ++i) r += N(ReadKey()) + " ";
        // Whole keys: an extended one, input without a key passed over, a plain one.
        for (int i = 0; i < 2; ++i) {
            const TKey key = NextKey();
            r += (key.IsExtended() ? "x" : key.Kind == TKey::TKind::Plain ? "p" : "?") + N(key.Code) + " ";
        }
        r += N(fAltKey('w'));
        TerminalChild::Report(r);
        ConsoleShutdown();
        return 0;
    });
    ASSERT_TRUE(child.WaitForOutput("R"));
    child.Send("\x1b[6~\x1b" "b\r\x7f" "\x1b[B\x1b[11~z");
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "0 81 0 48 13 8 x80 p122 17");
}

}  // namespace
