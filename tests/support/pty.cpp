/*
 * Opens a pseudo-terminal pair and forks a child that runs a body with the slave side as its
 * controlling terminal, while the parent reads what the child writes. The constructor sets up the
 * master and slave, a SOCK_SEQPACKET socket pair for descriptor 1 in Packets mode, and a report
 * pipe. After the fork the parent keeps the master, the slave, the report pipe's read end and
 * `out_`. Pump does all the reading: one poll over `out_` and `report_`, appending to `output_`,
 * `messages_` and `reports_`. WaitForOutput, Collect and Wait all loop over Pump, and Wait keeps
 * draining after it reaps the child.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// Set only in the child after the fork; in the parent it stays -1, so Report does nothing there.
int g_reportFd = -1;  // in the child: write end of the report pipe

// Loops until all n bytes are written: EINTR retries, and EAGAIN waits up to 100 ms for POLLOUT
// and then retries. Any other result, including a zero-byte write, stops the loop with the rest
// unsent.
void WriteFully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, 100);
        } else {
            return;
        }
    }
}

void SleepMs(int ms) {
    // For 1250 ms this gives {1, 250000000}; nanosleep writes the time left back into ts, so an
    // interrupted sleep resumes only for what remains.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock, so deadlines built from it do not move when the wall-clock time is
    // changed.
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void Fail(const char* what) {
    // errno is read when the exception is built, so this must be called right after the call that
    // failed.
    throw std::runtime_error(std::string("TerminalChild: ") + what + ": " + std::strerror(errno));
}

}  // namespace

TerminalChild::TerminalChild(std::function<int()> body, Options options)
    : packets_(options.mode == Mode::Packets) {
    // grantpt and unlockpt must succeed before the slave side can be opened.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) < 0 || ::unlockpt(master_) < 0) Fail("posix_openpt");
    const std::string slaveName = ::ptsname(master_);
    slave_ = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) Fail("open slave");
    // The size is set before the fork, so the child sees it from its first instruction.
    winsize ws{};
    ws.ws_row = options.rows;
    ws.ws_col = options.cols;
    ::ioctl(master_, TIOCSWINSZ, &ws);
    // `initial_` is read after options.initial is applied, so it holds what the child actually
    // starts with.
    if (options.initial) ::tcsetattr(slave_, TCSANOW, options.initial);
    ::tcgetattr(slave_, &initial_);

    int sock[2] = {-1, -1};
    if (packets_ && ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sock) < 0) Fail("socketpair");
    int rep[2];
    if (::pipe(rep) < 0) Fail("pipe");

    // Flushed before the fork so that buffered text is not written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal; opening the slave without O_NOCTTY
        // and then TIOCSCTTY makes it the controlling one.
        int tty = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
        ::ioctl(tty, TIOCSCTTY, 0);
        ::dup2(tty, 0);
        ::dup2(packets_ ? sock[1] : tty, 1);
        // The test `fd > 2` skips the -1 socket ends in Terminal mode and keeps descriptors 0 and
        // 1, which now hold the duplicates.
        for (int fd : {tty, master_, slave_, sock[0], sock[1], rep[0]})
            if (fd > 2) ::close(fd);
        g_reportFd = rep[1];
        int rc = 99;
        try {
            // `_exit` keeps the child from running the test process's exit handlers and static
            // destructors.
            rc = body();
        } catch (...) {
        }
        ::_exit(rc);
    }
    ::close(rep[1]);
    // The parent closed its copy of the write end, so this read end reports end-of-file once the
    // child's copy is gone.
    report_ = rep[0];
    if (packets_) {
        ::close(sock[1]);
        out_ = sock[0];
    } else {
        out_ = master_;
    }
}

TerminalChild::~TerminalChild() {
    // The `reaped_` check keeps the kill from reaching a process ID that may already have been
    // reused.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    // `report_` is -1 once Pump saw the pipe end. In Terminal mode `out_` is `master_`, which is
    // why `out_` is closed separately only in Packets mode.
    for (int fd : {report_, master_, slave_})
        if (fd >= 0) ::close(fd);
    if (packets_ && out_ >= 0) ::close(out_);
}

void TerminalChild::Send(std::string_view bytes) { WriteFully(master_, bytes.data(), bytes.size()); }

// For "ab" with gapMs 50: "a" is sent, then a 50 ms pause, then "b"; there is no pause before the
// first byte.
void TerminalChild::SendSlowly(std::string_view bytes, int gapMs) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) SleepMs(gapMs);
        Send(bytes.substr(i, 1));
    }
}

void TerminalChild::Pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (report_ >= 0) fds[n++] = {report_, POLLIN, 0};
    if (n == 0) {
        SleepMs(timeoutMs);
        return;
    }
    // On a time-out or a poll error it returns without reading anything.
    if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    static char buf[65536];
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
        const bool closed = r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN);
        if (fds[i].fd == report_) {
            if (r > 0) reports_.append(buf, static_cast<std::size_t>(r));
            if (closed) {
                ::close(report_);
                report_ = -1;
            }
        } else {
            if (r > 0) {
                output_.append(buf, static_cast<std::size_t>(r));
                // Each read on a SOCK_SEQPACKET socket returns one whole message, so each entry
                // matches one write by the child.
                if (packets_) messages_.emplace_back(buf, static_cast<std::size_t>(r));
            }
            // A pseudo-terminal master never ends while the parent holds the
            // slave side; only the packet socket does.
            if (closed && packets_) {
                ::close(out_);
                out_ = -1;
            }
        }
    }
}

bool TerminalChild::WaitForOutput(std::string_view needle, int timeoutMs) {
    const long end = NowMs() + timeoutMs;
    while (output_.find(needle) == std::string::npos) {
        const long left = end - NowMs();
        if (left <= 0) return false;
        // Pumps in slices of at most 20 ms so the needle is rechecked often; with 5 ms left, it
        // pumps for 5.
        Pump(static_cast<int>(left < 20 ? left : 20));
    }
    return true;
}

void TerminalChild::Collect(int ms) {
    const long end = NowMs() + ms;
    // Keeps reading for the full ms even after output has arrived.
    for (long left = ms; left > 0; left = end - NowMs()) Pump(static_cast<int>(left));
}

void TerminalChild::ClearOutput() {
    output_.clear();
    messages_.clear();
    reports_.clear();
}

termios TerminalChild::Settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

void TerminalChild::Resize(unsigned short rows, unsigned short cols) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    // Unlike the constructor's own size setting, a failure here throws.
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) Fail("TIOCSWINSZ");
}

void TerminalChild::Signal(int sig) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void TerminalChild::HangUp() {
    if (master_ < 0) return;
    ::close(master_);
    // In Terminal mode the output came through the master, so from now on Pump reads only the
    // report pipe.
    if (out_ == master_) out_ = -1;
    master_ = -1;
}

int TerminalChild::Wait(int timeoutMs) {
    const long end = NowMs() + timeoutMs;
    while (!reaped_) {
        // Polling with WNOHANG while pumping keeps the child from blocking on a full terminal
        // buffer while the parent waits.
        pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        // The child is left unreaped, so a later Wait can still reap it.
        if (NowMs() >= end) return -1;
        Pump(10);
    }
    // Drain what the child wrote before it ended: the report pipe and the
    // packet socket end with it, the terminal simply goes quiet.
    const long drainEnd = NowMs() + 2000;
    for (;;) {
        const std::size_t before = output_.size() + reports_.size();
        Pump(20);
        const bool quiet = output_.size() + reports_.size() == before;
        // In Terminal mode only the report pipe's end counts. The loop stops once a 20 ms round
        // brings nothing new after both ends are closed, or after 2 s.
        const bool ended = report_ < 0 && (!packets_ || out_ < 0);
        if ((quiet && ended) || NowMs() > drainEnd) break;
    }
    return status_;
}

int TerminalChild::ExitCode(int timeoutMs) {
    int st = Wait(timeoutMs);
    if (st == -1 && !reaped_) return -1;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

void TerminalChild::Report(std::string_view bytes) {
    if (g_reportFd >= 0) WriteFully(g_reportFd, bytes.data(), bytes.size());
}

std::string TermiosDiff(const termios& a, const termios& b) {
    std::ostringstream d;
    auto flag = [&d](const char* name, tcflag_t x, tcflag_t y) {
        // Flags are printed in hex, then the stream is switched back to decimal for the control
        // characters that follow.
        if (x != y) d << name << ": " << std::hex << x << " vs " << y << std::dec << "; ";
    };
    flag("c_iflag", a.c_iflag, b.c_iflag);
    flag("c_oflag", a.c_oflag, b.c_oflag);
    flag("c_cflag", a.c_cflag, b.c_cflag);
    flag("c_lflag", a.c_lflag, b.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            d << "c_cc[" << i << "]: " << int(a.c_cc[i]) << " vs " << int(b.c_cc[i]) << "; ";
    if (cfgetispeed(&a) != cfgetispeed(&b)) d << "input speed differs; ";
    if (cfgetospeed(&a) != cfgetospeed(&b)) d << "output speed differs; ";
    return d.str();
}
