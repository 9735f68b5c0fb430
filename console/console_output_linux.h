// Terminal output for Linux: raw mode on standard output, a 1024-byte output
// buffer written with write(2) on descriptor 1, PC attributes encoded as
// incremental ANSI colour sequences, a tracked cursor and an 80x50 shadow of
// the screen, pipe-coded writing and screen images.
//
// Nothing is ever read back from the terminal: TextAttr, CursorX/CursorY and
// Buffer are this object's model of it. Other code reads those fields
// directly and changes them only through the methods (the shadow cells may be
// written directly; nothing is then sent).
#pragma once

#include <termios.h>

#include <cstdint>

#include "console/console_types.h"
#include "utils/xstrings.h"

// Character n + 1 is the ANSI colour digit of PC colour n: the one table of
// the colour permutation (xcrt's AnsiColours is its inverse).
inline constexpr char AnsiTable[] = "04261537";

inline constexpr std::uint16_t OutBufSize = 1024;

// The bytes below 32 that the Linux console, with its default display of
// control codes, shows as PC glyphs: 1 to 4, 6, 16 to 23, 25 and 28 to 31.
// Other terminals print nothing for them. The other bytes below 32 are
// controls everywhere.
constexpr bool IsPcGlyph(std::uint8_t b) {
    return (b >= 1 && b <= 4) || b == 6 || (b >= 16 && b <= 23) || b == 25 || (b >= 28 && b <= 31);
}

class TOutputLinux {
public:
    // Enters raw mode, sets attribute 7, selects the PC character map and
    // resets the colours (one write), then clears the screen (a second write).
    // Buffered output reaches descriptor 1 only when Active is true.
    explicit TOutputLinux(bool active);
    // Flushes, then applies again the settings found at creation.
    virtual ~TOutputLinux();

    TOutputLinux(const TOutputLinux&) = delete;
    TOutputLinux& operator=(const TOutputLinux&) = delete;

    // ---- Raw mode -------------------------------------------------------
    void SetRawMode(bool On);
    // Raw mode from the saved settings again, after another program used the
    // terminal; the saved settings stay and nothing is sent.
    void ApplyRawModeAgain();
    void SaveRawSettings(const termios& Settings);
    void RestoreRawSettings(termios Settings);  // works on its copy: no effect

    // ---- Output buffer --------------------------------------------------
    void RawWriteStr(const ShortStr& S);  // one write at once, bypassing the buffer
    void BufAddStr(const ShortStr& S);    // writes exactly 1024 bytes when full
    void BufFlush();
    void ShowBuffer();  // nothing
    // The bytes of one cell holding Ch that lands in Column, into the
    // buffer. A PC glyph byte would print nothing on most terminals and pull
    // the rest of the row one cell left, so it goes out as a blank, a
    // backspace onto it, the byte and ESC [ Column + 1 G (the byte moved the
    // cursor on the console only); from column 80 on the blank alone, as
    // moving back from the wrap it leaves pending differs between terminals.
    // Any other byte is sent as it is. Every path that draws cells uses it.
    void BufAddCell(std::uint8_t Ch, std::int32_t Column);

    // ---- Batched output ---------------------------------------------------
    // Between BeginBatch and EndBatch (nested pairs count once) the flush
    // points of the character path and of cursor moves hand nothing to the
    // terminal, and BufFlush is held until the outermost EndBatch, which then
    // writes: within a batch the buffer is written only when it is full. The
    // bytes, their order, the shadow screen and the cursor are the same as
    // without; only the number of writes drops (a page and its status line
    // go out in 1024-byte writes instead of one or more per row).
    void BeginBatch();
    void EndBatch();

    // ---- Attributes, cursor, clearing -----------------------------------
    ShortStr AttrToAnsi(std::uint8_t Attr);  // sequence from TextAttr to Attr; "" when equal
    void SetTextAttr(std::uint8_t Attr);
    void CursorXY(std::uint8_t X, std::uint8_t Y);  // clamps to 1..80, 1..25; always flushes
    void ClearScreen();
    void SetWindow(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2, bool Home);
    void SetWindowTitle(const ShortStr& S);  // nothing
    void ClearEOL();

    // ---- The character path (shadow screen and cursor follow) -----------
    void WriteChar(std::uint8_t Ch);
    // One cell at the tracked cursor, its bytes as BufAddCell gives them;
    // the shadow cell and the cursor follow as for one printable byte (the
    // shadow keeps the glyph, or the blank drawn alone in column 80). Any
    // byte but a PC glyph is WriteChar's. Then WriteStr's flush point.
    void WriteCell(std::uint8_t Ch);
    void WriteStr(const ShortStr& S);
    void WriteLine(const ShortStr& S);

    // ---- Shadow cells ---------------------------------------------------
    // Outside columns 1..80 or rows 1..50 a cell reads as a blank in 0.
    std::uint8_t ReadCharXY(std::uint8_t X, std::uint8_t Y) const;
    std::uint8_t ReadAttrXY(std::uint8_t X, std::uint8_t Y) const;

    // ---- Positioned and pipe-coded writing ------------------------------
    // S at (X, Y) in Attr through the character path; attribute and cursor
    // are put back afterwards.
    void WriteXY(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S);
    // S with pipe colour codes in a field of Len columns, through the buffer
    // only (not in the shadow screen); attribute and cursor put back.
    void WriteXYPipe(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                     const ShortStr& S);
    // WriteXYPipe with each text byte sent as a cell of its column
    // (BufAddCell): PC glyph bytes keep their cells on every terminal.
    void WriteXYPipeCells(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                          const ShortStr& S);
    // S with pipe colour codes at the cursor through the character path; the
    // last code's attribute stays in force.
    void WritePipe(const ShortStr& S);

    // ---- Screen images --------------------------------------------------
    void GetScreenImage(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2, std::uint8_t Y2,
                        TConsoleImageRec& Image);
    void PutScreenImage(const TConsoleImageRec& Image);
    // Decodes Len bytes of the compact image stream and draws the result.
    void LoadScreenImage(const std::uint8_t* Stream, std::int32_t Len, std::int32_t X2,
                         std::int32_t X1, std::int32_t Y1);

    // In-memory images; nothing is sent and the screen's cursor stays.
    void ImageClear(TConsoleImageRec& Image);
    void ImageCursorXY(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y);
    void ImageTextAttr(TConsoleImageRec& Image, std::uint8_t Attr);
    void ImageWriteXYChr(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y,
                         std::uint8_t Attr, std::uint8_t Ch);
    // The first character lands in column X + 1.
    void ImageWriteXYStr(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y,
                         std::uint8_t Attr, const ShortStr& S);
    void ImageWriteChr(TConsoleImageRec& Image, std::uint8_t Attr, std::uint8_t Ch);
    void ImageWriteStr(TConsoleImageRec& Image, std::uint8_t Attr, const ShortStr& S);
    void CopyImage(const TConsoleImageRec& Source, TConsoleImageRec& Dest);
    void ImageCopyLine(const TConsoleLineRec& Line, TConsoleImageRec& Image, std::uint16_t Row);
    // Shadow row Row := image row Row; nothing is sent.
    void PutScreenLine(const TConsoleImageRec& Image, std::uint16_t Row);

    // ---- State (read by other code; see the note at the top) ------------
    termios SavedTermios{};   // settings of descriptor 1 found on entering raw mode
    bool RawInputWas = false;
    bool RawOutputWas = false;
    std::uint8_t OutBuf[OutBufSize]{};
    std::uint16_t OutBufLen = 0;
    std::uint8_t TextAttr = 0;
    std::uint8_t ScrollTop = 0;
    std::uint8_t ScrollBottom = 0;
    std::uint8_t CursorX = 0;
    std::uint8_t CursorY = 0;
    std::uint8_t ScreenRows = 0;
    TConsoleScreenRec Buffer{};  // the shadow screen
    bool Active = false;

private:
    // A flush point of the character path or of a cursor move: the buffer is
    // written unless a batch holds it back.
    void FlushPoint();
    void BufAddByte(std::uint8_t B);
    void BufAddDecimal(std::uint8_t N);
    void StoreShadow(int Row, int Col, TCharInfo Cell);
    // The shadow cell at the cursor := (TextAttr, Ch), then one column on,
    // wrapping after column 80.
    void PutAtCursor(std::uint8_t Ch);
    void WriteXYPipeAs(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                       const ShortStr& S, bool asCells);

    // The buffer is full: written whether or not a batch is open.
    void WriteBuffer();

    int BatchDepth = 0;
    bool FlushHeld = false;  // a BufFlush came during the batch
};
