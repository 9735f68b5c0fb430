/*
 * Sets up and drives end-to-end runs of the program. A scratch directory gets a copy of the binary
 * and any written files, each recorded as a fixture. The program is started under a
 * pseudo-terminal, optionally with FIFO input, a piped standard output, a standard error file,
 * resource limits and another user. Everything it writes is pumped into a libvterm screen whose
 * cells are read back as PC character and attribute bytes. Every wait is scaled by Slowness, which
 * comes from environment settings read once. The expected-screen builders return strings in the
 * same row layout as Screen::Row and Screen::Text, so the two compare directly.
 */
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#ifndef VELMAR_E2E_DEFAULT_BINARY
// An empty default makes RunDir throw unless VELMAR_E2E_BINARY names a program.
#define VELMAR_E2E_DEFAULT_BINARY ""
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Config {
    std::string binary;
    std::vector<std::string> emulator;  // the command and its own arguments
};

// Splits on whitespace only, with no quoting, so no single emulator argument can contain a space.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// The function-local static reads the environment on the first call and keeps it for the whole
// process; later changes to the variables are ignored.
const Config& Cfg() {
    static const Config c = [] {
        Config k;
        const char* b = std::getenv("VELMAR_E2E_BINARY");
        k.binary = b && *b ? b : VELMAR_E2E_DEFAULT_BINARY;
        // Resolved against the working directory at the first call, so later chdir calls do not
        // change which binary is copied.
        if (!k.binary.empty()) k.binary = fs::absolute(k.binary).string();
        const char* e = std::getenv("VELMAR_E2E_EMULATOR");
        // A variable that is set but blank gives an empty list, the same as unset: the run counts
        // as native.
        if (e) k.emulator = Words(e);
        return k;
    }();
    return c;
}

// A monotonic clock, so deadlines do not jump when the wall clock is changed.
long NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// PC colour of ANSI colour n (the permutation is its own inverse).
int PcColour(int ansi) {
    // ansi & 7 keeps the index in 0..7, so a bright index maps like its dark one: 9 gives
    // table[1], which is 4.
    static const int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[ansi & 7];
}

// How long the output must stay quiet before a key counts as handled. The
// screen checks wait for what they expect, so this only needs to cover the
// usual pauses within one answer.
int QuietMs() { return Cfg().emulator.empty() ? 40 : 120; }

}  // namespace

// An empty tail always matches.
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int Slowness() { return Cfg().emulator.empty() ? 1 : 5; }

bool Emulated() { return !Cfg().emulator.empty(); }

// ---- RunDir ----------------------------------------------------------------

RunDir::RunDir() {
    // Checked before any copy, so a missing setting fails at construction.
    if (Cfg().binary.empty()) throw std::runtime_error("no program to test: set VELMAR_E2E_BINARY");
    // Without options, fs::copy_file throws if the target already exists.
    fs::copy_file(Cfg().binary, File("velmar"));
    // The owner gets full rights, the group read and execute, and others nothing.
    fs::permissions(File("velmar"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The binary counts as a fixture, so Quit and ExpectRefused accept it as expected in Files().
    fixtures_.insert("velmar");
}

void RunDir::CopyProgram(const std::string& name) {
    // Creates the parent directories first, so a name such as "sub/bin/velmar" works.
    fs::create_directories(fs::path(File(name)).parent_path());
    fs::copy_file(Cfg().binary, File(name));
    fs::permissions(File(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fixtures_.insert(name);
}

// lchown changes symbolic links themselves, not their targets. The root goes first, then every
// entry, and the first failure throws, leaving the tree partly handed over.
void RunDir::HandTo(uid_t uid, gid_t gid) const {
    if (::lchown(Path().c_str(), uid, gid) != 0) throw std::runtime_error("chown failed: " + Path());
    for (const auto& e : fs::recursive_directory_iterator(Path()))
        if (::lchown(e.path().c_str(), uid, gid) != 0) throw std::runtime_error("chown failed: " + e.path().string());
}

// Mirrors the binary's directory with relative paths kept. Each file goes through Write and so
// becomes a fixture.
void RunDir::CopyBundled() {
    const fs::path from = fs::path(Cfg().binary).parent_path();
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const std::string rel = fs::relative(e.path(), from).string();
        // Directories are skipped because Write creates the parents of each file. The binary
        // itself is skipped because the constructor already copied it as "velmar".
        if (e.is_directory() || e.path() == fs::path(Cfg().binary)) continue;
        Write(rel, ReadFileBytes(e.path().string()));
    }
}

// Although const, this records the name through const_cast, so files written through a const
// RunDir reference still count as fixtures.
void RunDir::Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(File(name)).parent_path());
    WriteFileBytes(File(name), bytes);
    const_cast<RunDir*>(this)->fixtures_.insert(name);
}

void RunDir::WriteIni(const std::string& settings) const {
    // Both files become fixtures, so leaving them behind does not fail Quit.
    Write("velmar_tags.ini", Tags());
    Write("velmar.ini", settings);
}

std::string RunDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

// lstat rather than stat, so a symbolic link that leads nowhere still counts as existing.
bool RunDir::Exists(const std::string& name) const {
    struct stat st{};
    return ::lstat(File(name).c_str(), &st) == 0;
}

std::set<std::string> RunDir::Files() const {
    std::set<std::string> out;
    // Taken as written: a symbolic link that leads nowhere is a file too.
    std::error_code nowhere;
    // Paths are relative to the run directory, the same form that Write and CopyProgram record in
    // fixtures_.
    for (const auto& e : fs::recursive_directory_iterator(Path()))
        if (!e.is_directory(nowhere)) out.insert(e.path().lexically_relative(Path()).string());
    return out;
}

// ---- Users ---------------------------------------------------------------------

namespace {

// Takes the user's group and user IDs, dropping every supplementary group;
// false when one step fails.
bool BecomeUser(const User& user) {
    // setgroups and setgid need root, so they must come before setuid gives root up. && stops at
    // the first failing call.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// Compares effective IDs, the ones that file access checks use.
bool IsOwnUser(const User& user) { return user.uid == ::geteuid() && user.gid == ::getegid(); }

}  // namespace

// Without root the tests' own real IDs are returned, with no probe.
std::optional<User> UnprivilegedUser(std::string& why) {
    if (::geteuid() != 0) return User{::getuid(), ::getgid()};
    const User nobody{65534, 65534};
    // The probe runs in a forked child, so the test process keeps root. The static stores the
    // answer for the rest of the process.
    static const bool possible = [nobody] {
        const pid_t pid = ::fork();
        // _exit skips the parent's atexit handlers and stdio flushing in the child.
        if (pid == 0) ::_exit(BecomeUser(nobody) ? 0 : 1);
        int status = 0;
        // A failed fork (pid -1) counts as the user not being possible.
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    if (possible) return nobody;
    why = "the tests run as root and cannot take user ID 65534";
    return std::nullopt;
}

// ---- Screen ----------------------------------------------------------------

Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    // UTF-8 is off, so each byte written is one character, the way the PC bytes are compared.
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::Feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {

// The PC attribute of libvterm's colours and flags: default colours count as
// grey on black.
unsigned char PcAttribute(const VTermColor& fgColour, const VTermColor& bgColour, bool bold, bool blink) {
    // A non-indexed (RGB) colour falls back to the given default. Indices 8 to 15 go through
    // PcColour and add the intensity bit: 12 gives table[4], which is 1, then 1|8 is 9.
    auto colour = [](const VTermColor& k, int fallback) {
        if (!VTERM_COLOR_IS_INDEXED(&k)) return fallback;
        return k.indexed.idx < 8 ? PcColour(k.indexed.idx) : PcColour(k.indexed.idx) | 8;
    };
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&fgColour) ? 7 : colour(fgColour, 7);
    // The background keeps only three bits; its bit 8 comes from blink alone.
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&bgColour) ? 0 : colour(bgColour, 0) & 7;
    if (bold) fg |= 8;
    if (blink) bg |= 8;
    // The foreground goes in the low nibble and the background in the high one. Bold with default
    // colours gives 7|8, which is 15, over 0, so the byte is 0x0F.
    return static_cast<unsigned char>(fg | bg << 4);
}

}  // namespace

void Screen::Resize(int rows, int cols) {
    // The stored size changes after libvterm's, so Row and Text walk the new bounds.
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
}

Cell Screen::At(int x, int y) const {
    VTermScreenCell c{};
    // At takes a 1-based column x and row y; VTermPos takes a 0-based row, then column.
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
    // A never-written cell (character 0) reads as a blank. Only the first character of the cell is
    // kept, as one byte.
    const unsigned char ch = c.chars[0] ? static_cast<unsigned char>(c.chars[0]) : ' ';
    return Cell{ch, PcAttribute(c.fg, c.bg, c.attrs.bold, c.attrs.blink)};
}

Screen::Pen Screen::CurrentPen() const {
    // Reads libvterm's state pen, not a cell, so it reflects attributes set after the last
    // character written.
    const VTermState* state = vterm_obtain_state(vt_);
    VTermValue fg{}, bg{}, bold{}, blink{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    return Pen{PcAttribute(fg.color, bg.color, bold.boolean, blink.boolean),
               VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color)};
}

std::string Screen::Row(int y) const {
    std::string s;
    for (int x = 1; x <= cols_; ++x) s += static_cast<char>(At(x, y).ch);
    return s;
}

std::string Screen::Text() const {
    std::string s;
    for (int y = 1; y <= rows_; ++y) s += Row(y) + "\n";
    return s;
}

// Each byte not yet cached is fed to a fresh default Screen, and cell (1,1) is read. The result is
// cached per byte for the rest of the process.
char Screen::Shown(unsigned char b) {
    static std::map<unsigned char, char> cache;
    auto it = cache.find(b);
    if (it != cache.end()) return it->second;
    Screen s;
    s.Feed(std::string(1, static_cast<char>(b)));
    return cache[b] = static_cast<char>(s.At(1, 1).ch);
}

// ---- Velmar ----------------------------------------------------------------

namespace {

// Sets the soft limit of a resource to value (none when 0), never above the
// hard limit; false when that fails.
bool LowerLimit(int resource, unsigned long long value) {
    // 0 leaves the limit as it is and reports success.
    if (value == 0) return true;
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(value);
    // The soft limit is capped at the hard limit, because setrlimit refuses a soft limit above it.
    // An infinite hard limit needs no cap.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

Velmar::Velmar(const RunDir& dir, std::vector<std::string> args, StartOptions options)
    : dir_(dir), screen_(options.rows ? options.rows : 25, options.cols ? options.cols : 80) {
    // Writing to the input of a program that has ended fails instead of
    // killing the tests (the child puts SIGPIPE back to its default).
    static const bool pipeSignalIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    // argv order: wrapper, then emulator, then the program's path, then the test's arguments.
    std::vector<std::string> argv = options.wrapper;
    argv.insert(argv.end(), Cfg().emulator.begin(), Cfg().emulator.end());
    argv.push_back(dir.File(options.program));
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string fifo = dir.File(".input");
    // The FIFO exists before the child starts, so the child can open it by name.
    if (options.input == StartOptions::Input::Fifo && ::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    const bool otherUser = options.user && !IsOwnUser(*options.user);
    // Done before the child starts, so the directory is reachable after the child drops to that
    // user.
    if (otherUser) dir.HandTo(options.user->uid, options.user->gid);
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the read end from surviving exec. dup2 onto descriptor 1 gives a copy
    // without that flag, so standard output stays open.
    if (options.output == StartOptions::Output::Pipe && ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const std::string home = options.workDir.empty() ? dir.Path() : options.workDir;
    // Runs in the child before exec. It returns 126 for set-up failures and 125 when the user
    // cannot be taken, and _exit(127) follows a failed execvp.
    child_ = std::make_unique<TerminalChild>([argv, options, fifo, home, otherUser, out]() -> int {
        if (::chdir(home.c_str()) != 0) return 126;
        if (options.input != StartOptions::Input::Terminal) {
            const bool null = options.input == StartOptions::Input::Null;
            // For the FIFO, this open blocks until the parent opens the write end in its retry
            // loop below.
            const int fd = ::open(null ? "/dev/null" : fifo.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) return 126;
            ::close(fd);
        }
        // out[1] is only valid in pipe mode; it is -1 otherwise.
        if (out[1] >= 0 && ::dup2(out[1], 1) < 0) return 126;
        if (!options.stderrFile.empty()) {
            const int fd = ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0) return 126;
            ::close(fd);
        }
        // putenv keeps the pointer itself, so the strings must outlive exec. They belong to the
        // lambda's own copy of options.
        for (const auto& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
        while (!options.startWhen.empty() && ::access(options.startWhen.c_str(), F_OK) != 0) ::usleep(1000);
        // The program decides about these itself: nothing ignored is inherited.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        // Limits are set while still privileged. They are only lowered, which needs no rights.
        if (!LowerLimit(RLIMIT_FSIZE, options.fileSizeLimit) || !LowerLimit(RLIMIT_AS, options.addressSpaceLimit))
            return 126;
        // Last, so that everything above still has the tests' rights; an
        // emulator then runs as the user too.
        if (otherUser && !BecomeUser(*options.user)) return 125;
        // execvp needs a null-terminated char* array, and it searches PATH, so a wrapper or
        // emulator may be a bare command name.
        std::vector<char*> v;
        for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        ::execvp(v[0], v.data());
        ::_exit(127);
    }, TerminalChild::Options{TerminalChild::Mode::Terminal, options.rows, options.cols, nullptr});
    // The parent closes its copy of the write end, so a read returns 0 once the program closes its
    // standard output.
    if (out[1] >= 0) {
        ::close(out[1]);
        pipe_ = out[0];
    }
    if (options.input == StartOptions::Input::Fifo) {
        // The child opens its end for reading; wait for it, but not for ever.
        const long end = NowMs() + 10000L * Slowness();
        // A nonblocking write open fails with ENXIO until a reader has the FIFO open. Collect
        // keeps taking terminal output meanwhile, and any other errno ends the loop at once.
        while ((fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && NowMs() < end)
            child_->Collect(5);
        ::unlink(fifo.c_str());
        // The name is unlinked once open, since both ends stay usable. After this, the flags are
        // reset to 0, so FeedInput's writes block instead of failing with EAGAIN when the FIFO is
        // full.
        if (fifo_ < 0) throw std::runtime_error("the program did not open its input");
        ::fcntl(fifo_, F_SETFL, 0);
    }
}

Velmar::~Velmar() {
    // The body closes the descriptors; child_ and screen_ are destroyed after it.
    if (fifo_ >= 0) ::close(fifo_);
    if (pipe_ >= 0) ::close(pipe_);
}

void Velmar::Pump() {
    // Only bytes past fed_ reach libvterm, so each byte is fed once: with 100 bytes of output and
    // fed_ at 60, 40 are fed and fed_ becomes 100.
    child_->Collect(1);
    const std::string& out = child_->Output();
    screen_.Feed(std::string_view(out).substr(fed_));
    fed_ = out.size();
}

void Velmar::Resize(unsigned short rows, unsigned short cols) {
    // Pumps first, so earlier output is drawn at the old size.
    Pump();
    screen_.Resize(rows, cols);
    child_->Resize(rows, cols);
}

void Velmar::Settle() {
    // Repeats quiet windows (40 ms natively) until one brings no new byte, or until 20 s times
    // Slowness has passed.
    const long end = NowMs() + 20000L * Slowness();
    for (;;) {
        const std::size_t before = Output().size();
        child_->Collect(QuietMs());
        if (Output().size() == before || NowMs() > end) break;
    }
    Pump();
}

void Velmar::Send(const std::string& bytes) {
    if (fifo_ >= 0)
        FeedInput(bytes);
    else
        child_->Send(bytes);
}

std::string Velmar::Key(const std::string& bytes) {
    // Waits up to 5 s (scaled) for the first byte of a reply, then settles. The result is empty if
    // nothing came.
    const std::size_t mark = Output().size();
    Send(bytes);
    const long end = NowMs() + 5000L * Slowness();
    while (Output().size() == mark && NowMs() < end) child_->Collect(5);
    Settle();
    return Output().substr(mark);
}

void Velmar::Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) Key(k);
}

bool Velmar::WaitFor(std::string_view text, int timeoutMs) {
    // The search covers the whole output from its start, so text written before the call already
    // counts.
    const bool found = child_->WaitForOutput(text, timeoutMs * Slowness());
    Settle();
    return found;
}

bool Velmar::WritesAfter(std::size_t mark, std::string_view text, int timeoutMs) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    // The search starts at mark, so earlier occurrences do not count.
    while (Output().find(text, mark) == std::string::npos) {
        if (NowMs() > end) return false;
        child_->Collect(10);
    }
    Pump();
    return true;
}

bool Velmar::WaitRow(int y, std::string_view text, int timeoutMs) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    for (;;) {
        Pump();
        // substr clamps to the row, so text longer than the row never matches.
        if (screen_.Row(y).substr(0, text.size()) == text) return true;
        if (NowMs() > end) return false;
        child_->Collect(10);
    }
}

bool Velmar::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    // The condition is checked before any collecting, and the screen is pumped only on success.
    while (!condition()) {
        if (NowMs() > end) return false;
        child_->Collect(10);
    }
    Pump();
    return true;
}

// Returns the last screen seen, so a failing EXPECT prints what was actually shown.
std::string Velmar::ScreenWhen(const std::string& expected, int timeoutMs) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    for (;;) {
        Pump();
        const std::string now = screen_.Text();
        if (now == expected || NowMs() > end) return now;
        child_->Collect(10);
    }
}

std::string Velmar::RowWhen(int y, const std::string& expected, int timeoutMs) {
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    for (;;) {
        Pump();
        const std::string now = screen_.Row(y);
        if (now == expected || NowMs() > end) return now;
        child_->Collect(10);
    }
}

void Velmar::FeedInput(const std::string& bytes) {
    if (fifo_ < 0) throw std::runtime_error("no input pipe");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Loops over partial writes and retries EINTR. With SIGPIPE ignored, a reader that has
        // gone makes write fail, and that throws.
        const ssize_t w = ::write(fifo_, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error("writing the program's input failed");
        done += static_cast<std::size_t>(w);
    }
}

void Velmar::CloseInput() {
    // Closing the write end gives the program end of file on its input.
    if (fifo_ >= 0) ::close(fifo_);
    fifo_ = -1;
}

bool Velmar::PipeShows(std::string_view text, std::size_t from, int timeoutMs) {
    if (pipe_ < 0) throw std::runtime_error("no output pipe");
    const long end = NowMs() + static_cast<long>(timeoutMs) * Slowness();
    // Polls at most 20 ms at a time, so the deadline is checked often. A poll error or time-out
    // just loops.
    while (piped_.find(text, from) == std::string::npos) {
        const long left = end - NowMs();
        if (left <= 0) return false;
        pollfd p{pipe_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min(left, 20L))) <= 0) continue;
        char buf[4096];
        const ssize_t r = ::read(pipe_, buf, sizeof buf);
        if (r > 0) piped_.append(buf, static_cast<std::size_t>(r));
        else if (r == 0 || errno != EINTR) return false;  // the program's end is closed
    }
    return true;
}

void Velmar::ClosePipe() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
}

int Velmar::ExitCode(int timeoutMs) {
    // The time-out is scaled, and the screen is pumped after the exit so the final bytes are
    // shown.
    const int code = child_->ExitCode(timeoutMs * Slowness());
    Pump();
    return code;
}

void Velmar::Quit(int levels) {
    for (int i = 0; i < levels; ++i) Key(key::Esc);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(TermiosDiff(SettingsBefore(), SettingsNow()), "");
    EXPECT_TRUE(EndsWith(Output(), kCharacterMapBack)) << "the character map is not selected again";
    // Any file the program created or left behind makes the sets differ.
    EXPECT_EQ(dir_.Files(), dir_.Fixtures());
}

// ---- Refusals ------------------------------------------------------------------

std::string ErrorLog::Text() const {
    struct stat st{};
    // A missing file reads as empty text.
    return ::stat(Path().c_str(), &st) == 0 ? ReadFileBytes(Path()) : "";
}

StartOptions ErrorLog::Into(StartOptions options) const {
    options.stderrFile = Path();
    return options;
}

std::string CannotShow(const std::string& path, const std::string& reason) {
    return "velmar: cannot show " + path + ": " + reason + "\n";
}

void ExpectNormalPen(Velmar& v) {
    const Screen::Pen pen = v.Shown().CurrentPen();
    EXPECT_EQ(pen.attr, 7);
    EXPECT_TRUE(pen.defaultColours);
}

void ExpectRefused(Velmar& v, const RunDir& dir, const ErrorLog& errors, const std::string& stderrText) {
    EXPECT_EQ(v.ExitCode(), 1);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    // Blank at the screen's current size, which a test may have changed.
    const std::string blank = BlankScreen(v.Shown().Rows(), v.Shown().Cols());
    EXPECT_EQ(v.ScreenWhen(blank), blank);
    EXPECT_EQ(v.Output().find(kPageDrawn), std::string::npos) << "a page was drawn";
    EXPECT_TRUE(EndsWith(v.Output(), kCharacterMapBack)) << "the character map is not selected again";
    EXPECT_EQ(dir.Files(), dir.Fixtures());
    EXPECT_EQ(errors.Text(), stderrText);
}

// ---- Memory ----------------------------------------------------------------

Memory MemoryOf(pid_t pid) {
    // A process that is gone gives a file that does not open, and both values stay -1.
    Memory m;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        long kib = -1;
        fields >> name >> kib;
        if (name == "VmPeak:") m.peakKiB = kib;
        if (name == "VmHWM:") m.residentKiB = kib;
    }
    return m;
}

// Example: a peak of 2,000,000 KiB is above 1 GiB (1,048,576 KiB), so the answer is false; -1 is
// false too.
bool AddressLimitsApply(const Memory& run) { return run.peakKiB > 0 && run.peakKiB < 1024 * 1024; }

// ---- Expected screens -------------------------------------------------------

std::string Padded(std::string_view text, std::size_t width) {
    // Cut to width, then padded: "abc" at width 5 gives "abc  ".
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

std::string Status::Row() const {
    std::string r(80, ' ');
    auto put = [&r](int col, const std::string& s) {
        // Writes only below index 79, so column 80 stays blank and text past column 79 is dropped.
        for (std::size_t i = 0; i < s.size() && col - 1 + i < 79; ++i) r[col - 1 + i] = s[i];
    };
    // With length 25 the bar starts at column 52: "[" there, 25 cells in 53 to 77, and "]" in
    // column 78.
    if (bar) put(79 - length - 2, "[" + std::string(filled, hi) + std::string(length - filled, lo) + "]");
    std::string p = std::to_string(percent) + "%";
    // With length 25 the percentage fills columns 48 to 51, right-aligned: "7%" becomes "  7%".
    put(79 - length - 6, std::string(p.size() < 4 ? 4 - p.size() : 0, ' ') + p);
    put(30, "CTRL-Z:Help");
    // The left text goes last, so a long one overwrites the hint.
    put(1, left);
    return r;
}

std::string Settings(const std::string& barLength, const std::string& helpScreen, const std::string& command,
                     const std::string& parameters) {
    return "[statusbar]\nattribute=31\n"
           "[main]\nhelpscreen=" + helpScreen + "\n"
           "[zmodem]\ncommand=" + command + "\nparameters=" + parameters + "\n"
           "[progressbar]\nlength=" + barLength + "\nlochar=45\nlocolor=|07\nhichar=35\nhicolor=|15\n";
}

std::string Tags() {
    return "[bold]\nstart=<b>\nend=</b>\nrstart=|15\nrend=|07\n"
           "[title]\nstart=<t>\nend=</t>\nrstart=|14\nrend=|07\nalign=center\ntab=1\n"
           "[mark]\nstart=<m>\nend=</m>\nrstart=|13\nrend=|07\ntab=1\n"
           "[FOOTNOTE]\nstart=((\nend=))\nrstart=|11\nrend=|07\n"
           "[LINK]\nstart=[[\nend=]]\nrstart=|10\nrend=|07\n";
}

// A final line feed adds no empty line, "a\n\nb" gives "a", "" and "b", and an empty document
// gives no lines.
std::vector<std::string> LinesOf(const std::string& doc) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < doc.size()) {
        std::size_t nl = doc.find('\n', pos);
        if (nl == std::string::npos) nl = doc.size();
        out.push_back(doc.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

std::string ScreenOf(const std::vector<std::string>& rows) {
    std::string s;
    // Always 25 rows of 80 columns, whatever the run's terminal size.
    for (std::size_t y = 0; y < 25; ++y) s += Padded(y < rows.size() ? rows[y] : "") + "\n";
    return s;
}

std::string BlankScreen(int rows, int cols) {
    std::string s;
    for (int y = 0; y < rows; ++y) s += std::string(static_cast<std::size_t>(cols), ' ') + "\n";
    return s;
}

std::string PageScreen(const std::vector<std::string>& shown, int top, const Status& status) {
    std::string s;
    for (int row = 1; row <= 24; ++row) {
        // top is 1-based: with top 3, row 1 shows shown[2].
        const std::size_t line = static_cast<std::size_t>(top + row - 1);
        // The page draws 79 columns; column 80 keeps the cleared blank.
        s += Padded(Padded(line <= shown.size() ? shown[line - 1] : "", 79)) + "\n";
    }
    return s + status.Row() + "\n";
}

Status StatusAt(const std::string& left, int top, int lines, int length) {
    // part is the last document line on the page, capped at the document's end. With top 1 and 100
    // lines, part is 24, so percent is 24 and filled is 6.
    const int part = std::min(top + 23, lines);
    Status st;
    st.left = left;
    st.length = length;
    // nearbyint follows the current rounding mode, ties to even by default, so 12.5 gives 12.
    st.percent = static_cast<int>(std::nearbyint(double(part) / lines * 100));
    st.filled = static_cast<int>(std::nearbyint(double(part) / lines * length));
    return st;
}

std::string NumberedLines(int n, int first, const char* format) {
    std::string s;
    char buf[64];
    for (int i = first; i < first + n; ++i) {
        // format receives one int per line; buf holds up to 63 characters.
        std::snprintf(buf, sizeof buf, format, i);
        s += buf;
        s += '\n';
    }
    return s;
}

}  // namespace e2e
