// CRT-style procedures over the two console objects, Screen and Keyboard.
//
// Starting and ending the console
// -------------------------------
// The objects are not namespace-scope objects with constructors (their
// construction order across files would be unspecified). They live in static
// storage of this unit and are created and freed explicitly:
//
//     int main(int argc, char** argv) {
//         ConsoleStartup();          // Screen, then Keyboard, then the window limits
//         ... the program's work ...
//         ConsoleShutdown();         // or RunShutdownProcs(): frees Screen, then Keyboard
//         return 0;
//     }
//
// ConsoleStartup registers ConsoleShutdown with AddShutdownProc (utils/
// xfileio.h) and RunShutdownProcs with atexit, so the terminal is restored
// (and the program's other shutdown work runs) on every end of the program:
// return from main, exit(status) (after RunShutdownProcs or not), and the
// fatal I/O path, which runs the shutdown procedures before it prints its
// report. Work registered after start-up runs before the console is freed.
// Freeing the console selects the normal character map again (ESC ( B,
// after the pending output), undoing the ESC ( U of start-up at every end.
// It also catches SIGTERM, SIGHUP, SIGINT and SIGQUIT (raw mode keeps the
// keyboard from generating the last two, but another process may send
// them): the handler leaves the screen as a normal end does, in one write
// (cursor to row 25, colours reset, screen cleared, cursor home, ESC ( B),
// applies the saved terminal settings again, runs the remaining shutdown
// procedures (which must therefore be async-signal-safe) and ends with
// status 128 + the signal number. A crash (SIGABRT, SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, or std::terminate after an uncaught exception) leaves the
// screen the same way, restores the saved terminal settings and runs the
// crash cleanup (utils/xfileio.h)
// only, then lets the signal take its earlier action again (the default
// one, unless a sanitizer set its own), so that the exit status and any
// core dump still tell what happened. SIGPIPE and SIGXFSZ are ignored: a
// write to a closed pipe or past the file-size limit then fails like any
// other and takes the fatal I/O path, with its shutdown work, instead of
// ending the program on the spot. A failing allocation takes that path too
// (FatalOutOfMemory is the new-handler). SIGWINCH only notes that the
// window was resized (TakeResize) and wakes a NextKey(true) that waits.
// ConsoleShutdown is harmless to call twice.
//
// Between start-up and shutdown both objects exist and are never replaced;
// no procedure here may be called outside that span. Tests start and end the
// console the same way, normally in a forked child that has a pseudo-terminal
// as descriptors 0 and 1.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>

#include "console/console_input.h"
#include "console/console_output.h"
#include "console/console_types.h"
#include "utils/xstrings.h"

// ---- The console objects and the window limits ---------------------------
extern TOutput& Screen;
extern TInput& Keyboard;

extern std::uint8_t ScreenWidth;   // terminal columns at start-up (low 8 bits)
extern std::uint8_t ScreenHeight;  // terminal rows at start-up (low 8 bits)
extern std::uint8_t WindMax;       // columns - 1: 79 on an 80-column terminal
extern std::uint8_t WindMin;       // 0

// The terminal's size at start-up in full (ScreenWidth and ScreenHeight
// keep its low 8 bits): 80 columns and 25 rows where it cannot be read or
// reads as 0, as for the window limits.
struct TTerminalSize {
    std::int32_t Columns = 80;
    std::int32_t Rows = 25;
};
TTerminalSize TerminalSizeAtStart();
// The size read again at the last resize that TakeResize took (the size at
// start-up before any). The window limits above keep the size at start-up.
TTerminalSize TerminalSize();
// True once after the window has been resized (SIGWINCH), with the new size
// read for TerminalSize.
bool TakeResize();

// PC colour of ANSI colour number n: AnsiTable (console_output_linux.h, the
// one table of the colour permutation) read backwards.
inline constexpr auto AnsiColours = [] {
    std::array<std::int32_t, 8> pc{};
    for (std::int32_t colour = 0; colour < 8; ++colour) pc[AnsiTable[colour] - '0'] = colour;
    return pc;
}();

// The text placed in the window's width W (WindMax - WindMin + 1): Center puts
// (W - length) div 2 blanks in front of a text shorter than W, Right pads it
// with blanks in front to W (cut to its first W bytes when longer; at most
// 255 bytes, the most a short string holds).
ShortStr Center(const ShortStr& s);
ShortStr Right(const ShortStr& s);

// Creates Screen (output enabled: raw mode, character map, cleared screen),
// then Keyboard, then takes the window limits (80x25 when the terminal's size
// cannot be queried). Once only; a second call does nothing.
void ConsoleStartup();
// Frees Screen (pending output written, terminal settings restored), then
// Keyboard. Does nothing when the console is not started.
void ConsoleShutdown();
bool ConsoleStarted();
// The signals that end the program through its shutdown work (see above).
sigset_t EndSignalSet();
// The signals whose actions the program changes (the ending ones and the
// ignored ones): a child program started from it should get their default
// actions back.
sigset_t ChildDefaultSignalSet();
// Window limits from the size that descriptor 1 reports (80x25 when it is no
// terminal or reports 0); part of start-up.
void InitWindowLimits();

// ---- Output and cursor ---------------------------------------------------
void Write(const ShortStr& S);
void WriteLn();
void WriteLn(const ShortStr& S);
void WriteXY(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S);
void WriteXYPipe(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S);
// WriteXYPipe with the text's bytes sent as cells (PC glyph bytes keep their
// columns on every terminal).
void WriteXYPipeCells(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S);
void WritePipe(const ShortStr& S);
void CenterLine(const ShortStr& S, std::uint8_t Y);
void BufAddStr(const ShortStr& S);
void BufFlush();
void ClrScr();
void ClearEOL();
void ClearArea(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, std::uint8_t Ch);
void GotoXY(std::uint8_t X, std::uint8_t Y);
void GotoX(std::uint8_t X);
void GotoY(std::uint8_t Y);
std::uint8_t WhereX();
std::uint8_t WhereY();
void SetWindow(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, bool Home);
void SaveScreen(TConsoleImageRec& Image);
void RestoreScreen(const TConsoleImageRec& Image);
void Enable_ANSI_Unix();
void CursorBlock();
void HalfBlock();

// For drawing whole rows and pages: while one exists, Write, WriteLn, GotoXY
// and the other writers hand nothing to the terminal at their flush points,
// and BufFlush is held until the outermost batch ends; Screen's buffer is
// written when it is full. Everything else about them (the bytes, their
// order, the shadow screen, the cursor) stays as it is.
class TOutputBatch {
public:
    TOutputBatch() { Screen.BeginBatch(); }
    ~TOutputBatch() { Screen.EndBatch(); }
    TOutputBatch(const TOutputBatch&) = delete;
    TOutputBatch& operator=(const TOutputBatch&) = delete;
};

// ---- Colours and attribute -----------------------------------------------
void SetTextAttr(std::uint8_t Attr);
std::uint8_t GetTextAttr();
ShortStr AttrToAnsi(std::uint8_t Attr);
void TextColor(std::uint8_t C);
void TextBackground(std::uint8_t C);
void HighVideo();
void LowVideo();
void NormVideo();
std::uint8_t CurrentFG();
std::uint8_t CurrentBG();
std::uint8_t FgColor(std::uint8_t Attr);
std::uint8_t BgColor(std::uint8_t Attr);

// ---- Shadow-screen cells (nothing is sent to the terminal) ----------------
std::uint8_t GetCharAt(std::uint8_t X, std::uint8_t Y);  // blank outside 1..80, 1..25
std::uint8_t GetAttrAt(std::uint8_t X, std::uint8_t Y);
void SetCharAt(std::uint8_t Ch, std::uint8_t X, std::uint8_t Y);
void SetAttrAt(std::uint8_t Attr, std::uint8_t X, std::uint8_t Y);

// ---- Keyboard and time ---------------------------------------------------
std::uint8_t ReadKey();
// ReadKey with a 0 that has no scan code queued behind it (input that
// decoded to no key) passed over, so that the next key is read as itself.
// 0 then always has its scan code behind it, but at the end of input.
std::uint8_t ReadKnownKey();
// The next whole key: a plain key's byte, an extended key's scan code, or
// the end of input. Every reader of keys but the help screen's renderer
// and CtrlC reads them here. With StopOnResize a resize of the window ends
// the wait with Resized (TakeResize then tells the new size); otherwise the
// wait goes on through it.
TKey NextKey(bool StopOnResize = false);
// Waits for the key that ends a pause. A pause takes one key code: an
// extended key ends it with its 0, and its scan code is then read next, as
// a plain key. Returns at once at the end of input.
void PauseForKey();
bool KeyPressed();
bool KeyWait(std::int32_t MS);
std::uint8_t fAltKey(std::uint8_t Ch);
bool CtrlC();
void Delay(std::uint16_t MS);
