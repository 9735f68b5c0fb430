// Runs code in a forked child whose standard input and output are a
// pseudo-terminal, so that tests see the exact bytes a console object sends,
// feed it key bytes with controlled gaps, read the terminal settings it left,
// and get its exit status.
//
//   TerminalChild child([] { TOutput s(true); s.WriteStr("hi"); return 0; });
//   child.Wait();                        // drains output until the child ends
//   EXPECT_EQ(child.Output(), "...");
//
// Modes:
//   Terminal  descriptors 0 and 1 are the slave side of one pseudo-terminal;
//             Output() is everything the child wrote to it.
//   Packets   descriptor 0 is the pseudo-terminal, descriptor 1 one end of a
//             SOCK_SEQPACKET socket pair: Messages() holds one string per
//             write(2) the child made, so tests can check write boundaries.
//             Terminal settings calls on descriptor 1 then fail, as on a pipe.
//
// The child runs the body in a new session with the terminal as its
// controlling terminal and ends with _exit(body's result), so no test-framework
// teardown runs there (99 when the body throws). It can send results back
// with TerminalChild::Report(), read in the parent with Reports().
//
// The parent keeps the slave side open for the child's whole life, so
// Settings() reads the terminal's current settings at any time, and output
// written just before the child ends is not lost. Works under qemu-user too
// (fork only, no exec).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TerminalChild {
public:
    enum class Mode { Terminal, Packets };
    struct Options {
        Mode mode = Mode::Terminal;
        unsigned short rows = 25;
        unsigned short cols = 80;
        // Terminal settings to put in place before the child starts; the
        // pseudo-terminal's defaults (cooked, echo) when null.
        const termios* initial = nullptr;
    };

    explicit TerminalChild(std::function<int()> body) : TerminalChild(std::move(body), Options{}) {}
    TerminalChild(std::function<int()> body, Options options);
    ~TerminalChild();  // a child still running is killed with SIGKILL and reaped
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    pid_t Pid() const { return pid_; }

    // Bytes for the child's standard input, all at once.
    void Send(std::string_view bytes);
    // One byte at a time, gapMs milliseconds apart.
    void SendSlowly(std::string_view bytes, int gapMs);

    // Reads what the child has written until needle appears in Output() or
    // timeoutMs pass; true when it appeared.
    bool WaitForOutput(std::string_view needle, int timeoutMs = 10000);
    // Reads whatever arrives within ms milliseconds.
    void Collect(int ms);
    // Everything read so far (in Packets mode, the messages joined).
    const std::string& Output() const { return output_; }
    // Packets mode: one element per write of the child, in order.
    const std::vector<std::string>& Messages() const { return messages_; }
    // Everything the child passed to Report().
    const std::string& Reports() const { return reports_; }
    // Forgets what was read so far (output, messages, reports).
    void ClearOutput();

    // Current settings of the terminal (the child's descriptor 0, and 1 in
    // Terminal mode).
    termios Settings() const;
    // The settings the terminal had when the child started.
    const termios& InitialSettings() const { return initial_; }

    void Signal(int sig);
    // Gives the terminal a new size, as a terminal window does when it is
    // resized: the kernel then sends SIGWINCH to the child's foreground
    // process group.
    void Resize(unsigned short rows, unsigned short cols);
    // Closes the parent's side of the terminal, as when a terminal window is
    // closed: the child's terminal hangs up. Output is no longer read, and
    // Settings() then reads nothing useful.
    void HangUp();
    // Waits for the child to end, reading its output meanwhile. Returns the
    // waitpid status, or -1 when it did not end within timeoutMs.
    int Wait(int timeoutMs = 20000);
    // Wait() decoded: the exit code, 128 + signal number when killed by a
    // signal, -1 on time-out.
    int ExitCode(int timeoutMs = 20000);

    // Called in the child: appends bytes to the parent's Reports().
    static void Report(std::string_view bytes);

private:
    void Pump(int timeoutMs);  // one poll round over the output and report pipes

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int out_ = -1;     // where the child's descriptor 1 output arrives
    int report_ = -1;  // read end of the report pipe
    bool packets_ = false;
    bool reaped_ = false;
    int status_ = 0;
    termios initial_{};
    std::string output_;
    std::vector<std::string> messages_;
    std::string reports_;
};

// Field-by-field comparison of two settings (flags, control characters and
// speeds), with a readable difference for test messages; empty when equal.
std::string TermiosDiff(const termios& a, const termios& b);
