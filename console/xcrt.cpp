#include "console/xcrt.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "utils/xfileio.h"

namespace {

// Static storage for one console object, constant-initialised and empty
// until ConsoleStartup constructs the object in it: no constructor of a
// namespace-scope object runs, so no order between files matters.
template <class T>
union ObjectSlot {
    constexpr ObjectSlot() : None() {}
    ~ObjectSlot() {}  // the object is ended by ConsoleShutdown, not here
    char None;
    T Obj;
};

constinit ObjectSlot<TOutput> ScreenSlot;
constinit ObjectSlot<TInput> KeyboardSlot;

// Set while both objects exist. Read by the signal handler.
volatile std::sig_atomic_t ConsoleUp = 0;
bool HooksInstalled = false;

// Raw mode keeps the keyboard from generating SIGINT and SIGQUIT, but
// another process can still send them.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Their failing write takes the fatal I/O path instead.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Holds back the ending signals while the objects are created or freed, so
// that the handler never sees a half-built or half-freed console.
class EndSignalsBlocked {
public:
    EndSignalsBlocked() {
        const sigset_t set = EndSignalSet();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~EndSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// Undoes the ESC ( U of start-up: with the PC character map left selected,
// some terminals show the shell's text after the program as PC glyphs, or
// nothing readable at all.
constexpr char kCharacterMapBack[] = "\x1b(B";

// Async-signal-safe: leaves the screen as a normal end does and applies the
// settings found at start-up again, once. Pending output is dropped;
// flushing could meet the buffer half-updated. The colours are reset
// whatever the attribute was: the page may have left the terminal writing
// black on black (its never-written cells have attribute 0), which would
// hide the shell's prompt and the user's typing after the program.
void RestoreTerminalNow() {
    if (ConsoleUp) {
        ConsoleUp = 0;
        static constexpr char kNormalEnd[] = "\x1b[25;1H\x1b[0m\x1b[2J\x1b[1;1H\x1b(B";
        [[maybe_unused]] const ssize_t written = write(1, kNormalEnd, sizeof kNormalEnd - 1);
        tcsetattr(1, TCSANOW, &ScreenSlot.Obj.SavedTermios);
    }
}

// The ending signals: only async-signal-safe work. The terminal comes back,
// then the other shutdown work runs and the program ends with 128 + the
// signal number.
void OnEndSignal(int sig) {
    RestoreTerminalNow();
    RunShutdownProcs();
    _exit(128 + sig);
}

// The signals of a crash. The program's state may be corrupt, so only the
// terminal is restored and the crash cleanup run (both async-signal-safe);
// no other shutdown work runs.
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// What each signal did before: the default action in the program (a
// sanitizer's report in a sanitized build).
struct sigaction PreviousCrashAction[kCrashSignalCount];

// The signal is raised again with its earlier action, so that the exit
// status and any core dump still name it.
void OnCrashSignal(int sig) {
    RestoreTerminalNow();
    RunCrashCleanup();
    for (int i = 0; i < kCrashSignalCount; ++i) {
        if (kCrashSignals[i] == sig) sigaction(sig, &PreviousCrashAction[i], nullptr);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

std::terminate_handler PreviousTerminate = nullptr;

// An uncaught exception: the terminal and the crash cleanup first, then the
// usual report and abort().
void OnTerminate() {
    RestoreTerminalNow();
    RunCrashCleanup();
    if (PreviousTerminate) PreviousTerminate();
    std::abort();
}

// A crash from a stack overflow needs a stack of its own for the handler;
// one set up before (by a sanitizer) is kept.
alignas(16) char CrashStack[64 * 1024];

void InstallCrashHooks() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ss{};
        ss.ss_sp = CrashStack;
        ss.ss_size = sizeof CrashStack;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &sa, &PreviousCrashAction[i]);
    PreviousTerminate = std::set_terminate(OnTerminate);
}

// Set by SIGWINCH, taken by TakeResize. The handler only notes the resize
// and wakes a wait for a key; the size is read and the screen drawn outside.
volatile std::sig_atomic_t ResizePending = 0;

void OnResize(int) {
    ResizePending = 1;
    WakeKeyWait();
}

// exit() and a return from main run all shutdown work, not only the console's.
void ShutdownAtExit() { RunShutdownProcs(); }

// The shutdown work of an early end (a fatal error, exit() with a page
// shown): the page may have left the terminal writing black on black, so the
// colours come back before the settings. A normal end has set attribute 7
// already and writes nothing more.
void ShutdownInNormalColours() {
    if (ConsoleUp) ScreenSlot.Obj.SetTextAttr(7);
    ConsoleShutdown();
}

void InstallHooks() {
    if (HooksInstalled) return;
    HooksInstalled = true;
    AddShutdownProc(ShutdownInNormalColours);
    std::atexit(ShutdownAtExit);
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sa.sa_mask = EndSignalSet();  // one ending signal at a time
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : kIgnoredSignals) sigaction(sig, &ignore, nullptr);
    EnableKeyWake();
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    // A failed allocation ends through the fatal path, like a failed write.
    std::set_new_handler(FatalOutOfMemory);
    InstallCrashHooks();
}

TTerminalSize SizeAtStart;
TTerminalSize SizeNow;

// The size that descriptor 1 reports; 80x25 where it cannot be read or
// reads as 0.
TTerminalSize ReadTerminalSize() {
    TTerminalSize size;
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0) {
        if (ws.ws_col != 0) size.Columns = ws.ws_col;
        if (ws.ws_row != 0) size.Rows = ws.ws_row;
    }
    return size;
}

bool InArea(std::uint8_t x, std::uint8_t y) { return x >= 1 && x <= 80 && y >= 1 && y <= 25; }

}  // namespace

constinit TOutput& Screen = ScreenSlot.Obj;
constinit TInput& Keyboard = KeyboardSlot.Obj;

std::uint8_t ScreenWidth = 80;
std::uint8_t ScreenHeight = 25;
std::uint8_t WindMax = 79;
std::uint8_t WindMin = 0;

// ---- Start-up and shutdown -------------------------------------------------

sigset_t EndSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndSignals) sigaddset(&set, sig);
    return set;
}

sigset_t ChildDefaultSignalSet() {
    sigset_t set = EndSignalSet();
    for (int sig : kIgnoredSignals) sigaddset(&set, sig);
    return set;
}

void InitWindowLimits() {
    const TTerminalSize size = ReadTerminalSize();
    SizeAtStart = size;
    SizeNow = size;
    ScreenWidth = static_cast<std::uint8_t>(size.Columns);
    ScreenHeight = static_cast<std::uint8_t>(size.Rows);
    WindMax = static_cast<std::uint8_t>(size.Columns - 1);
    WindMin = 0;
}

TTerminalSize TerminalSizeAtStart() { return SizeAtStart; }
TTerminalSize TerminalSize() { return SizeNow; }

bool TakeResize() {
    if (!ResizePending) return false;
    // In this order, a resize signalled meanwhile is either in the size
    // read below or noted again for the next call.
    ClearKeyWake();
    ResizePending = 0;
    SizeNow = ReadTerminalSize();
    return true;
}

void ConsoleStartup() {
    if (ConsoleUp) return;
    {
        EndSignalsBlocked blocked;
        new (&ScreenSlot.Obj) TOutput(true);
        new (&KeyboardSlot.Obj) TInput();
        ConsoleUp = 1;
        InstallHooks();
    }
    InitWindowLimits();
}

void ConsoleShutdown() {
    EndSignalsBlocked blocked;
    if (!ConsoleUp) return;
    ConsoleUp = 0;
    ScreenSlot.Obj.BufAddStr(ShortStr(kCharacterMapBack));
    ScreenSlot.Obj.~TOutput();
    KeyboardSlot.Obj.~TInput();
}

bool ConsoleStarted() { return ConsoleUp != 0; }

// ---- Window-centred text ----------------------------------------------------

namespace {
std::int32_t WindowWidth() { return static_cast<std::int32_t>(WindMax) - WindMin + 1; }
}  // namespace

ShortStr Center(const ShortStr& s) {
    std::int32_t w = WindowWidth();
    std::int32_t len = static_cast<std::int32_t>(s.Length());
    if (len >= w) return s;
    ShortStr r = StrRep(' ', static_cast<std::uint8_t>((w - len) / 2));
    r += s;
    return r;
}

ShortStr Right(const ShortStr& s) {
    // A short string holds 255 bytes: a wider window gives a 255-byte field.
    std::int32_t w = WindowWidth();
    return PadLeft(s, ' ', w > 255 ? 255 : w);
}

// ---- Output and cursor -----------------------------------------------------

void Write(const ShortStr& S) { Screen.WriteStr(S); }
void WriteLn() { Screen.WriteLine(ShortStr()); }
void WriteLn(const ShortStr& S) { Screen.WriteLine(S); }
void WriteXY(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S) {
    Screen.WriteXY(X, Y, Attr, S);
}
void WriteXYPipe(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S) {
    Screen.WriteXYPipe(X, Y, Attr, StrMCILen(S), S);
}
void WriteXYPipeCells(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S) {
    Screen.WriteXYPipeCells(X, Y, Attr, StrMCILen(S), S);
}
void WritePipe(const ShortStr& S) { Screen.WritePipe(S); }

void CenterLine(const ShortStr& S, std::uint8_t Y) {
    std::int32_t len = StrMCILen(S);
    Screen.WriteXYPipe(40 - len / 2, Y, 7, len, S);
}

void BufAddStr(const ShortStr& S) { Screen.BufAddStr(S); }
void BufFlush() { Screen.BufFlush(); }
void ClrScr() { Screen.ClearScreen(); }
void ClearEOL() { Screen.ClearEOL(); }

void ClearArea(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, std::uint8_t Ch) {
    if (Y2 < Y1) return;
    ShortStr fill = StrRep(Ch, static_cast<std::uint8_t>(X2 - X1 + 1));
    for (int y = Y1; y <= Y2; ++y) Screen.WriteXY(X1, static_cast<std::uint8_t>(y), Screen.TextAttr, fill);
}

void GotoXY(std::uint8_t X, std::uint8_t Y) { Screen.CursorXY(X, Y); }
void GotoX(std::uint8_t X) { Screen.CursorXY(X, Screen.CursorY); }
void GotoY(std::uint8_t Y) { Screen.CursorXY(Screen.CursorX, Y); }
std::uint8_t WhereX() { return Screen.CursorX; }
std::uint8_t WhereY() { return Screen.CursorY; }
void SetWindow(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, bool Home) {
    Screen.SetWindow(X1, Y1, X2, Y2, Home);
}
void SaveScreen(TConsoleImageRec& Image) { Screen.GetScreenImage(1, 1, 80, 25, Image); }
void RestoreScreen(const TConsoleImageRec& Image) { Screen.PutScreenImage(Image); }

void Enable_ANSI_Unix() { Write("\x1b(U\x1b[0m"); }
void CursorBlock() { WriteLn("\x1b[?112c\x07"); }
void HalfBlock() { WriteLn("\x1b[?2c\x07"); }

// ---- Colours and attribute -------------------------------------------------

void SetTextAttr(std::uint8_t Attr) { Screen.SetTextAttr(Attr); }
std::uint8_t GetTextAttr() { return Screen.TextAttr; }
ShortStr AttrToAnsi(std::uint8_t Attr) { return Screen.AttrToAnsi(Attr); }

// Both colour changes take two steps, each emitting its own sequence, so the
// terminal passes through foreground 0 (or background 0) on the way.
void TextColor(std::uint8_t C) {
    Screen.SetTextAttr(Screen.TextAttr & 240);
    Screen.SetTextAttr(static_cast<std::uint8_t>((C & 15) | Screen.TextAttr));
}

void TextBackground(std::uint8_t C) {
    Screen.SetTextAttr(Screen.TextAttr & 15);
    Screen.SetTextAttr(static_cast<std::uint8_t>(Screen.TextAttr | (16 * C)));
}

void HighVideo() { TextColor(Screen.TextAttr | 8); }
void LowVideo() { TextColor(Screen.TextAttr & 119); }
void NormVideo() {
    TextColor(7);
    TextBackground(0);
}
std::uint8_t CurrentFG() { return Screen.TextAttr & 15; }
std::uint8_t CurrentBG() { return Screen.TextAttr / 16; }
std::uint8_t FgColor(std::uint8_t Attr) { return Attr % 16; }
std::uint8_t BgColor(std::uint8_t Attr) { return Attr / 16; }

// ---- Shadow-screen cells ---------------------------------------------------

std::uint8_t GetCharAt(std::uint8_t X, std::uint8_t Y) {
    return InArea(X, Y) ? Screen.Buffer[Y][X].UnicodeChar : ' ';
}
std::uint8_t GetAttrAt(std::uint8_t X, std::uint8_t Y) { return Screen.ReadAttrXY(X, Y); }
void SetCharAt(std::uint8_t Ch, std::uint8_t X, std::uint8_t Y) {
    if (InArea(X, Y)) Screen.Buffer[Y][X].UnicodeChar = Ch;
}
void SetAttrAt(std::uint8_t Attr, std::uint8_t X, std::uint8_t Y) {
    if (InArea(X, Y)) Screen.Buffer[Y][X].Attributes = Attr;
}

// ---- Keyboard and time -----------------------------------------------------

std::uint8_t ReadKey() { return Keyboard.ReadKey(); }
std::uint8_t ReadKnownKey() { return Keyboard.ReadKnownKey(); }
TKey NextKey(bool StopOnResize) { return Keyboard.NextKey(StopOnResize); }

void PauseForKey() {
    const TKey key = NextKey();
    // The queue has just given up the scan code: there is room for it again.
    if (key.IsExtended()) Keyboard.PushKey(key.Code);
}

bool KeyPressed() { return Keyboard.KeyPressed(); }
bool KeyWait(std::int32_t MS) { return Keyboard.KeyWait(MS); }
std::uint8_t fAltKey(std::uint8_t Ch) { return Keyboard.fAltKey(Ch); }

bool CtrlC() {
    if (!KeyPressed()) return false;
    if (ReadKey() != 3) return false;
    WriteLn("Ctrl-C pressed");
    return true;
}

void Delay(std::uint16_t MS) { WaitMS(MS); }
