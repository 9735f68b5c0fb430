// Drives the real program end to end: a scratch directory laid out like the
// build's run directory (a copy of the binary beside its INI files and the
// documents a test writes), the program started there under a
// pseudo-terminal (80x25 unless a test sizes it), keys sent as the bytes a terminal sends, and the screen
// read back through libvterm.
//
// The program to drive comes from the environment:
//   VELMAR_E2E_BINARY    the executable to copy (default: this build's run/velmar)
//   VELMAR_E2E_EMULATOR  empty, or a command such as qemu-i386 that runs it
// Under an emulator every wait is longer.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.h"
#include "support/tempdir.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

// Key bytes as a terminal sends them.
namespace key {
inline const std::string Esc = "\x1b";
inline const std::string Enter = "\r";
inline const std::string Tab = "\t";
inline const std::string Space = " ";
inline const std::string CtrlD = "\x04";
inline const std::string CtrlF = "\x06";
inline const std::string CtrlG = "\x07";
inline const std::string CtrlJ = "\x0a";
inline const std::string CtrlU = "\x15";
inline const std::string CtrlZ = "\x1a";
inline const std::string Home = "\x1b[H";
inline const std::string Up = "\x1b[A";
inline const std::string PgUp = "\x1b[5~";
inline const std::string Left = "\x1b[D";
inline const std::string Right = "\x1b[C";
inline const std::string PgDn = "\x1b[6~";
inline const std::string End = "\x1b[4~";
inline const std::string Down = "\x1b[B";
}  // namespace key

// The help hint on the status line of every page: once the output holds it,
// a page has been drawn.
inline constexpr std::string_view kPageDrawn = "CTRL-Z:Help";

// The last bytes of every end: the character map that start-up's ESC ( U
// replaced is selected again.
inline constexpr std::string_view kCharacterMapBack = "\x1b(B";
// The bytes that leave a page at its normal end (cursor to row 25, the
// colours reset, the screen cleared, the cursor home, the character map
// back); the ending signals and the crashes leave the screen with them too.
inline constexpr std::string_view kEndOfPage = "\x1b[25;1H\x1b[0m\x1b[2J\x1b[1;1H\x1b(B";
bool EndsWith(std::string_view text, std::string_view tail);

// Multiplies every wait: 1 natively, more under an emulator.
int Slowness();
// Whether the program runs under an emulator (which must read it to run it).
bool Emulated();

// The test settings: status line 31, bar of "length" cells drawn with "#"
// reached and "-" not, help screen and download command as given.
std::string Settings(const std::string& barLength = "25", const std::string& helpScreen = "",
                     const std::string& command = "", const std::string& parameters = "-bf");

// The tag table the tests use: bold <b></b> (|15/|07), title <t></t>
// (|14/|07, centred, in the tab index), FOOTNOTE (( )) (|11/|07), LINK [[ ]]
// (|10/|07).
std::string Tags();

// One scratch run directory. The binary is copied in as "velmar".
class RunDir {
public:
    RunDir();
    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // Copies the files that the build puts beside the program (settings,
    // tag table, help screen, the guide).
    void CopyBundled();
    // Writes a file, creating its directories.
    void Write(const std::string& name, const std::string& bytes) const;
    // Writes the test tag table and the settings beside the program.
    void WriteIni(const std::string& settings = Settings()) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // Copies the program to another name below the directory (creating its
    // directories), for StartOptions::program; the copy is a fixture.
    void CopyProgram(const std::string& name);
    // Hands the directory and everything below it to a user (chown), so that
    // a program run as that user reaches it.
    void HandTo(uid_t uid, gid_t gid) const;
    // Every file below the directory, by relative path.
    std::set<std::string> Files() const;
    // The files present right after set-up: the binary and what Write made.
    std::set<std::string> Fixtures() const { return fixtures_; }
    void MarkFixtures() { fixtures_ = Files(); }

private:
    TempDir dir_;
    std::set<std::string> fixtures_;
};

// A screen cell as a PC cell: character and attribute byte.
struct Cell {
    unsigned char ch = ' ';
    unsigned char attr = 7;
    bool operator==(const Cell&) const = default;
};

// What the terminal shows: libvterm fed with everything the program wrote.
class Screen {
public:
    explicit Screen(int rows = 25, int cols = 80);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    void Feed(std::string_view bytes);
    // A new size, blank where the old one had no cells.
    void Resize(int rows, int cols);
    Cell At(int x, int y) const;
    std::string Row(int y) const;  // one character per column
    std::string Text() const;      // every row, each ended by "\n"
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    // The pen that the next character written would get: its PC attribute
    // as At gives it, and whether its colours are the terminal's defaults
    // (as ESC [0m leaves them).
    struct Pen {
        unsigned char attr;
        bool defaultColours;
    };
    Pen CurrentPen() const;
    // How the emulator shows byte b (it folds the upper half of the PC
    // character set): expected texts use it for the bar characters.
    static char Shown(unsigned char b);

private:
    int rows_;
    int cols_;
    VTerm* vt_;
    VTermScreen* screen_;
};

// A user to run the program as.
struct User {
    uid_t uid;
    gid_t gid;
};

// A user without root rights, for files the program must fail to read or
// write: "nobody" (65534) when the tests run as root and may take that ID,
// the tests' own user otherwise. Empty, with the reason in why, when the
// tests run as root and cannot give up their rights.
std::optional<User> UnprivilegedUser(std::string& why);

struct StartOptions {
    // Standard input: the terminal (default), /dev/null, or a FIFO in the
    // run directory that the test writes and closes (FeedInput/CloseInput).
    enum class Input { Terminal, Null, Fifo } input = Input::Terminal;
    std::vector<std::string> env;  // extra NAME=VALUE entries
    // When set, the program is started only once this file exists, so that
    // several runs can be let go at the same moment.
    std::string startWhen;
    // When set, standard error goes to this file (else the test's own).
    std::string stderrFile;
    // When set and not the tests' own user, the run directory is handed to
    // this user and the program runs as it, without supplementary groups.
    std::optional<User> user = std::nullopt;
    // When above 0, the largest file the program may write (RLIMIT_FSIZE).
    unsigned long long fileSizeLimit = 0;
    // When above 0, the most address space the program may take (RLIMIT_AS).
    unsigned long long addressSpaceLimit = 0;
    // The program's working directory; the run directory when empty.
    std::string workDir = {};
    // The program to start, relative to the run directory.
    std::string program = "velmar";
    // Standard output: the terminal (default), or a pipe whose other end the
    // test reads (PipeShows) and may close (ClosePipe).
    enum class Output { Terminal, Pipe } output = Output::Terminal;
    // A command that starts the program (and its emulator), such as strace
    // with its options; none when empty.
    std::vector<std::string> wrapper = {};
    // The terminal's size; 0 by 0 leaves it unsized (the screen read back
    // is then 80x25).
    unsigned short rows = 25;
    unsigned short cols = 80;
};

// The program running in a run directory.
class Velmar {
public:
    Velmar(const RunDir& dir, std::vector<std::string> args, StartOptions options = {});
    ~Velmar();

    // Sends key bytes and waits until the output has settled; returns what
    // the program wrote in answer.
    std::string Key(const std::string& bytes);
    // Sends bytes in one write and returns at once, for keys that may draw
    // nothing.
    void Send(const std::string& bytes);
    // Several keys, one after another.
    void Keys(const std::vector<std::string>& keys);
    // Where the output ends now, and whether the program writes text after
    // that mark within the time-out (a redraw that leaves the screen as it
    // was shows only here).
    std::size_t Mark() const { return Output().size(); }
    bool WritesAfter(std::size_t mark, std::string_view text, int timeoutMs = 3000);
    // Waits until the output contains text (from the start), then settles.
    bool WaitFor(std::string_view text, int timeoutMs = 20000);
    // Waits until a page has been drawn (its status line's hint is out).
    bool WaitForPage(int timeoutMs = 20000) { return WaitFor(kPageDrawn, timeoutMs); }
    // Waits until row y shows text at its start.
    bool WaitRow(int y, std::string_view text, int timeoutMs = 5000);
    // Waits until condition holds (something outside the program's output:
    // a file, a lock), reading the output meanwhile.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
    void Settle();

    // The whole screen (every row, each ended by "\n") once it equals
    // expected, or as it is when the wait times out.
    std::string ScreenWhen(const std::string& expected, int timeoutMs = 2000);
    std::string RowWhen(int y, const std::string& expected, int timeoutMs = 2000);

    const Screen& Shown() { Pump(); return screen_; }
    std::string Row(int y) { return Shown().Row(y); }
    Cell At(int x, int y) { return Shown().At(x, y); }
    const std::string& Output() const { return child_->Output(); }

    // FIFO input only.
    void FeedInput(const std::string& bytes);
    void CloseInput();

    // Pipe output only: reads the pipe until text has arrived in it at or
    // after position from (true) or the time-out has passed; what was read,
    // and closing the test's end.
    bool PipeShows(std::string_view text, std::size_t from = 0, int timeoutMs = 20000);
    const std::string& PipeOutput() const { return piped_; }
    void ClosePipe();

    // The program's process (the emulator's, under one).
    pid_t Pid() const { return child_->Pid(); }
    void Signal(int sig) { child_->Signal(sig); }
    // Resizes the terminal, and the screen read back with it; what the
    // program wrote before is shown at the old size.
    void Resize(unsigned short rows, unsigned short cols);
    void HangUp() { child_->HangUp(); }
    int ExitCode(int timeoutMs = 20000);
    termios SettingsNow() const { return child_->Settings(); }
    const termios& SettingsBefore() const { return child_->InitialSettings(); }
    // Ends the program with Esc presses (one per open level) and checks the
    // exit code, the terminal settings, the character map selected again at
    // the end and that only the fixtures remain.
    void Quit(int levels = 1);

private:
    void Pump();
    const RunDir& dir_;
    std::unique_ptr<TerminalChild> child_;
    Screen screen_;
    std::size_t fed_ = 0;
    int fifo_ = -1;
    int pipe_ = -1;  // read end of the output pipe
    std::string piped_;
};

// Standard error of one run, caught in a file of a scratch directory of its
// own (so that it is no file of the run directory).
class ErrorLog {
public:
    std::string Path() const { return dir_.File("stderr"); }
    std::string Text() const;  // empty when nothing was written
    // options with standard error sent here.
    StartOptions Into(StartOptions options = {}) const;

private:
    TempDir dir_;
};

// The line the program writes on standard error when it refuses to show a
// document: path in full, then the reason.
std::string CannotShow(const std::string& path, const std::string& reason);

// Checks a run that ended without showing anything: exit status 1, the
// terminal's settings as before, a blank screen and no page drawn, the
// character map selected again as the last bytes written, only the
// fixtures left in the run directory, and exactly stderrText on standard
// error.
void ExpectRefused(Velmar& v, const RunDir& dir, const ErrorLog& errors, const std::string& stderrText);

// Checks that the terminal writes in the normal pen (attribute 7, default
// colours) after the program: a page's never-written cells are drawn black
// on black, and the shell after the program must not go on in that pen.
void ExpectNormalPen(Velmar& v);

// ---- Memory ----------------------------------------------------------------

// The peaks of a process so far, in KiB, as /proc shows them: address space
// (VmPeak) and resident memory (VmHWM); -1 where not shown.
struct Memory {
    long peakKiB = -1;
    long residentKiB = -1;
};
Memory MemoryOf(pid_t pid);

// Whether an address-space limit near a run's peak means anything: a
// sanitizer's shadow memory, or an emulator's guest space, reserves far
// more address space than the program uses.
bool AddressLimitsApply(const Memory& run);

// ---- Expected screens ------------------------------------------------------

// A row of 80 columns: text padded with blanks.
std::string Padded(std::string_view text, std::size_t width = 80);

// The status line as the pager draws it: columns 1 to 79 blank, the percent
// bar (when shown) ending in column 78, the percentage right-aligned in four
// columns before it, the help hint at column 30 and the left text at column 1;
// column 80 stays blank. lo/hi are the bar characters as shown.
struct Status {
    std::string left;
    int percent = 0;
    int filled = 0;
    int length = 25;
    bool bar = true;
    char hi = '#';
    char lo = '-';
    std::string Row() const;
};

// The lines of a document (split at line feeds, the last one ended).
std::vector<std::string> LinesOf(const std::string& doc);

// A whole screen with rows 1.. as given and the rest blank.
std::string ScreenOf(const std::vector<std::string>& rows);
std::string BlankScreen(int rows = 25, int cols = 80);

// A whole screen: page rows 1 to 24 showing shown[top-1] on, blank past the
// end, and the status row.
std::string PageScreen(const std::vector<std::string>& shown, int top, const Status& status);

// The status row of a page whose first row shows image line top of a
// document of lines lines: percentage and filled cells by the pager's
// rounding (nearest, ties to even).
Status StatusAt(const std::string& left, int top, int lines, int length = 25);

// A document of n lines "Line 001", "Line 002", ...
std::string NumberedLines(int n, int first = 1, const char* format = "Line %03d");

}  // namespace e2e
