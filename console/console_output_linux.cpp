/*
 * Sends the program's screen output to descriptor 1 through a 1024-byte buffer while keeping its
 * own model of the terminal: the current attribute, the cursor, the scroll region and a shadow of
 * the cells. Drawing methods turn each request into ANSI bytes with BufAddByte, update TextAttr,
 * CursorX/CursorY and the shadow to match, and reach a flush point, where WriteBuffer hands the
 * bytes to WriteAll. BeginBatch and EndBatch hold flush points back, so inside a batch only a full
 * buffer or the outermost EndBatch writes. Raw mode is entered in the constructor from settings
 * saved at that moment, and the destructor puts those settings back. Screen images move cells
 * between the shadow and TConsoleImageRec records, and LoadScreenImage decodes a compact byte
 * stream into one before drawing it.
 */
#include "console/console_output_linux.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/xfileio.h"

namespace {

// The visible screen, to which cursor moves are clamped; the shadow and images are bounded by
// ConsoleLines and ConsoleCols instead.
constexpr int ScreenCols = 80;
constexpr int ScreenRowsMax = 25;

// Standard output is a pipe whose reader has gone (SIGPIPE is ignored, see
// xcrt): nothing the program shows can arrive any more, so it ends through
// the fatal I/O path. Once only, since that path's shutdown work writes the
// pending output again.
void OutputGone() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    FatalIOError("write", ShortStr("standard output"), IOCodeOfErrno(EPIPE));
}

// Writes all bytes to descriptor 1: short writes are completed and EINTR is
// retried; a closed pipe ends the program; any other failure drops the rest,
// as nothing reports it.
void WriteAll(const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(1, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor that is full: wait with no timeout until it takes bytes,
            // then go round and write again; a poll cut short by a signal also goes round.
            pollfd p{1, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        } else if (n < 0 && errno == EPIPE) {
            OutputGone();
            return;
        } else {
            return;
        }
    }
}

bool InShadow(int row, int col) {
    // Rows and columns count from 1, and the bounds are the shadow's size rather than 80x25, so
    // cells below row 25 are still stored.
    return row >= 1 && row <= ConsoleLines && col >= 1 && col <= ConsoleCols;
}

ShortStr Num(int v) { return Int2Str(v); }

}  // namespace

TOutputLinux::TOutputLinux(bool active) {
    // Raw mode comes before any byte is sent, so OPOST is already off and a line feed goes out as
    // it is, which WriteChar's cursor tracking assumes.
    SetRawMode(true);
    Active = active;
    OutBufLen = 0;
    // Must match what ESC [0m leaves on the terminal, because AttrToAnsi builds each later
    // sequence as a difference from TextAttr.
    TextAttr = 7;
    ScrollTop = 1;
    // The full region 1..25 makes ClearScreen take its ESC [2J path and blank the whole shadow.
    ScrollBottom = ScreenRowsMax;
    ScreenRows = ScreenRowsMax;
    RawWriteStr(ShortStr("\x1b(U\x1b[0m"));
    ClearScreen();
}

TOutputLinux::~TOutputLinux() {
    BatchDepth = 0;  // an end in the middle of a batch still writes what it holds
    // Written while raw mode still holds, so the buffered bytes go out under the settings they
    // were built for.
    BufFlush();
    SetRawMode(false);
}

// ---- Raw mode ---------------------------------------------------------------

namespace {

// The same changes as cfmakeraw, each flag named once.
termios RawFrom(termios t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read then returns as soon as one byte is there, with no inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

}  // namespace

void TOutputLinux::SetRawMode(bool On) {
    if (On) {
        termios t{};
        ::tcgetattr(1, &t);
        SaveRawSettings(t);
        // Kept as found: leaving raw mode applies these, and ApplyRawModeAgain derives raw mode
        // from them.
        SavedTermios = t;
        t = RawFrom(t);
        ::tcsetattr(1, TCSANOW, &t);
    } else {
        RestoreRawSettings(SavedTermios);
        ::tcsetattr(1, TCSANOW, &SavedTermios);
    }
}

void TOutputLinux::ApplyRawModeAgain() {
    // Built from SavedTermios, not from the terminal's current settings, so whatever another
    // program left is replaced and the saved settings stay as they were.
    const termios t = RawFrom(SavedTermios);
    ::tcsetattr(1, TCSANOW, &t);
}

void TOutputLinux::SaveRawSettings(const termios& Settings) {
    RawInputWas = (Settings.c_lflag & ICANON) == 0;
    RawOutputWas = (Settings.c_oflag & OPOST) == 0;
}

void TOutputLinux::RestoreRawSettings(termios Settings) {
    // Works on its own copy, which is then dropped: the settings applied on
    // leaving raw mode are the saved ones, unchanged.
    if (RawInputWas) Settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    if (RawOutputWas) Settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
}

// ---- Output buffer ----------------------------------------------------------

void TOutputLinux::RawWriteStr(const ShortStr& S) { WriteAll(S.Bytes(), S.Length()); }

void TOutputLinux::BufAddByte(std::uint8_t B) {
    // Reaching 1024 bytes writes at once, batch or not, so OutBufLen is back at 0 before the next
    // store.
    OutBuf[OutBufLen++] = B;
    if (OutBufLen == OutBufSize) WriteBuffer();
}

// 0 to 255 in decimal, without leading zeros.
void TOutputLinux::BufAddDecimal(std::uint8_t N) {
    // Example: 205 gives '2', then 205 / 10 % 10 = 0 as '0', then '5'; 7 gives just '7'.
    if (N >= 100) BufAddByte(static_cast<std::uint8_t>('0' + N / 100));
    if (N >= 10) BufAddByte(static_cast<std::uint8_t>('0' + N / 10 % 10));
    BufAddByte(static_cast<std::uint8_t>('0' + N % 10));
}

void TOutputLinux::BufAddStr(const ShortStr& S) {
    for (std::size_t i = 0; i < S.Length(); ++i) BufAddByte(S[i]);
}

void TOutputLinux::BufFlush() {
    if (BatchDepth > 0) {
        FlushHeld = true;
        return;
    }
    WriteBuffer();
}

// Emptied before the write: a closed pipe ends the program from inside it,
// and the shutdown work adds output on the way, to a full buffer otherwise.
void TOutputLinux::WriteBuffer() {
    if (OutBufLen == 0) return;
    const std::uint16_t length = OutBufLen;
    OutBufLen = 0;
    // With Active false the bytes are dropped, yet the buffer is still emptied and the model keeps
    // changing.
    if (Active) WriteAll(OutBuf, length);
}

void TOutputLinux::ShowBuffer() {}

void TOutputLinux::BufAddCell(std::uint8_t Ch, std::int32_t Column) {
    if (!IsPcGlyph(Ch)) {
        BufAddByte(Ch);
        return;
    }
    BufAddByte(' ');
    if (Column >= ScreenCols) return;
    BufAddByte('\b');
    BufAddByte(Ch);
    // Example: byte 16 landing in column 10 goes out as a blank, a backspace, 16 and ESC [11G, so
    // the cursor stands in column 11 whatever the terminal did with the byte.
    BufAddStr(ShortStr("\x1b[") + Num(Column + 1) + "G");
}

void TOutputLinux::BeginBatch() { ++BatchDepth; }

void TOutputLinux::EndBatch() {
    // An EndBatch without a BeginBatch leaves the depth at 0; a batch in which no flush was asked
    // for writes nothing at its end.
    if (BatchDepth > 0) --BatchDepth;
    if (BatchDepth == 0 && FlushHeld) {
        FlushHeld = false;
        WriteBuffer();
    }
}

// Inside a batch the point only marks that the batch's end must write.
void TOutputLinux::FlushPoint() { BufFlush(); }

// ---- Attributes, cursor, clearing -------------------------------------------

ShortStr TOutputLinux::AttrToAnsi(std::uint8_t Attr) {
    if (Attr == TextAttr) return ShortStr();
    // The low four bits are the foreground with bright in bit 3; the high four are the background
    // with blink in bit 3.
    const int fg = Attr & 15, bg = Attr >> 4;
    int oldFg = TextAttr & 15, oldBg = TextAttr >> 4;
    ShortStr seq;
    auto part = [&seq](std::string_view p) {
        if (!seq.Empty()) seq += ';';
        seq += p;
    };
    // Bright and blink can only be switched off by a full reset.
    if (oldFg != 7 || fg == 7 || (oldBg > 7 && bg < 8)) {
        part("0");
        // After a reset the parts that follow are built from what the reset leaves: foreground 7
        // on background 0.
        oldFg = 7;
        oldBg = 0;
    }
    if (fg > 7 && oldFg < 8) {
        part("1");
        // Marks bright as on, so a "3x" part follows only when the low three bits differ.
        oldFg |= 8;
    }
    if ((bg & 8) != (oldBg & 8)) {
        // Only switching blink on reaches here: switching it off took the reset above.
        part("5");
        oldBg |= 8;
    }
    if (fg != oldFg) {
        const char p[] = {'3', AnsiTable[fg & 7], 0};
        part(p);
    }
    if (bg != oldBg) {
        const char p[] = {'4', AnsiTable[bg & 7], 0};
        part(p);
    }
    return ShortStr("\x1b[") + seq + "m";
}

void TOutputLinux::SetTextAttr(std::uint8_t Attr) {
    if (Attr == TextAttr) return;
    BufAddStr(AttrToAnsi(Attr));
    TextAttr = Attr;
}

void TOutputLinux::CursorXY(std::uint8_t X, std::uint8_t Y) {
    if (Y < 1) Y = 1;
    if (Y > ScreenRowsMax) Y = ScreenRowsMax;
    if (X < 1) X = 1;
    if (X > ScreenCols) X = ScreenCols;
    // Byte by byte, not through short strings: a Down key's redraw moves
    // the cursor about 60 times, and the strings' copies were an eighth of
    // its instructions (195,000 to 171,500, callgrind).
    BufAddByte(27);
    BufAddByte('[');
    BufAddDecimal(Y);
    BufAddByte(';');
    BufAddDecimal(X);
    BufAddByte('H');
    // Outside a batch every cursor move therefore reaches the terminal at once.
    FlushPoint();
    // The tracked cursor takes the clamped values, matching the sequence just sent.
    CursorX = X;
    CursorY = Y;
}

void TOutputLinux::ClearScreen() {
    BufFlush();
    const TCharInfo blank{TextAttr, ' '};
    // A partial scroll region is erased row by row with ESC [K, and only its rows of the shadow
    // are blanked, in the current attribute.
    if (ScrollTop == 1 && ScrollBottom == ScreenRowsMax) {
        BufAddStr(ShortStr("\x1b[2J"));
        for (auto& line : Buffer.Lines)
            for (auto& cell : line.Cells) cell = blank;
    } else {
        for (int y = ScrollTop; y <= ScrollBottom; ++y) {
            BufAddStr(ShortStr("\x1b[") + Num(y) + ";1H\x1b[K");
            for (int x = 1; x <= ScreenCols; ++x) StoreShadow(y, x, blank);
        }
    }
    CursorXY(1, ScrollTop);
}

void TOutputLinux::SetWindow(std::uint8_t /*X1*/, std::uint8_t Y1, std::uint8_t /*X2*/,
                             std::uint8_t Y2, bool Home) {
    // Only rows are used, as the terminal's scroll region has none of columns.
    ScrollTop = Y1;
    ScrollBottom = Y2;
    BufAddStr(ShortStr("\x1b[") + Num(Y1) + ";" + Num(Y2) + "r");
    // The cursor moves when Home is asked or it would lie outside the new region, so the tracked
    // position stays inside.
    if (Home || CursorY < Y1 || CursorY > Y2) CursorXY(1, Y1);
}

void TOutputLinux::SetWindowTitle(const ShortStr& /*S*/) {}

void TOutputLinux::ClearEOL() { BufAddStr(ShortStr("\x1b[K")); }

// ---- The character path -----------------------------------------------------

void TOutputLinux::StoreShadow(int Row, int Col, TCharInfo Cell) {
    if (InShadow(Row, Col)) Buffer[Row][Col] = Cell;
}

void TOutputLinux::WriteChar(std::uint8_t Ch) {
    BufAddByte(Ch);
    // The byte is sent first; the model then follows it. A backspace stops at column 1, a line
    // feed moves down without changing the column and stays at ScrollBottom where the terminal
    // scrolls, a carriage return goes to column 1, and any other byte takes one cell through
    // PutAtCursor.
    switch (Ch) {
        case 8:
            if (CursorX > 1) --CursorX;
            break;
        case 10:
            if (CursorY < ScrollBottom) ++CursorY;
            FlushPoint();
            break;
        case 13:
            CursorX = 1;
            break;
        default:
            PutAtCursor(Ch);
            break;
    }
}

void TOutputLinux::PutAtCursor(std::uint8_t Ch) {
    // The shadow never scrolls: a wrap on the window's last row stays on
    // that row while the terminal scrolls.
    StoreShadow(CursorY, CursorX, TCharInfo{TextAttr, Ch});
    if (CursorX < ScreenCols) {
        ++CursorX;
    } else {
        // Example: at column 80 on row ScrollBottom the cursor goes to column 1 of the same row.
        CursorX = 1;
        if (CursorY < ScrollBottom) ++CursorY;
        FlushPoint();
    }
}

void TOutputLinux::WriteCell(std::uint8_t Ch) {
    if (IsPcGlyph(Ch)) {
        // Taken before PutAtCursor moves the cursor, so BufAddCell and the shadow see the cell's
        // own column.
        const std::uint8_t column = CursorX;
        BufAddCell(Ch, column);
        PutAtCursor(column < ScreenCols ? Ch : ' ');
    } else {
        WriteChar(Ch);
    }
    FlushPoint();
}

void TOutputLinux::WriteStr(const ShortStr& S) {
    for (std::size_t i = 0; i < S.Length(); ++i) WriteChar(S[i]);
    FlushPoint();
}

void TOutputLinux::WriteLine(const ShortStr& S) {
    // The line feed's flush point inside WriteChar writes the buffer, so no further flush follows.
    const ShortStr line = S + "\r\n";  // cut to 255 bytes with the line end
    for (std::size_t i = 0; i < line.Length(); ++i) WriteChar(line[i]);
}

// ---- Shadow cells -----------------------------------------------------------

std::uint8_t TOutputLinux::ReadCharXY(std::uint8_t X, std::uint8_t Y) const {
    return InShadow(Y, X) ? Buffer[Y][X].UnicodeChar : ' ';
}

std::uint8_t TOutputLinux::ReadAttrXY(std::uint8_t X, std::uint8_t Y) const {
    return InShadow(Y, X) ? Buffer[Y][X].Attributes : 0;
}

// ---- Positioned and pipe-coded writing --------------------------------------

void TOutputLinux::WriteXY(std::uint8_t X, std::uint8_t Y, std::uint8_t Attr, const ShortStr& S) {
    // Saved before the move and put back afterwards, attribute first, so the last bytes sent leave
    // the terminal where the model says.
    const std::uint8_t keptAttr = TextAttr, keptX = CursorX, keptY = CursorY;
    CursorXY(X, Y);
    SetTextAttr(Attr);
    WriteStr(S);
    SetTextAttr(keptAttr);
    CursorXY(keptX, keptY);
}

void TOutputLinux::WriteXYPipe(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                               const ShortStr& S) {
    WriteXYPipeAs(X, Y, Attr, Len, S, false);
}

void TOutputLinux::WriteXYPipeCells(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                                    const ShortStr& S) {
    WriteXYPipeAs(X, Y, Attr, Len, S, true);
}

void TOutputLinux::WriteXYPipeAs(std::int32_t X, std::int32_t Y, std::int32_t Attr, std::int32_t Len,
                                 const ShortStr& S, bool asCells) {
    const std::uint8_t keptAttr = TextAttr, keptX = CursorX, keptY = CursorY;
    CursorXY(static_cast<std::uint8_t>(X), static_cast<std::uint8_t>(Y));
    SetTextAttr(static_cast<std::uint8_t>(Attr));
    // The tracked cursor stays where CursorXY put it: the text's columns
    // count from there.
    std::int32_t column = CursorX;
    auto text = [&](std::uint8_t b) {
        if (asCells)
            BufAddCell(b, column++);
        else
            BufAddByte(b);
    };
    std::int64_t left = Len;  // wide, so that a field of -2^31 counts down without wrapping
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(S.Length());
    for (std::ptrdiff_t p = 1; p <= n; ++p) {
        if (S.At(p) == '|') {
            const ShortStr code = S.Copy(p + 1, 2);
            const std::uint8_t num = static_cast<std::uint8_t>(Str2Int(code));
            // Any code whose number text is not zero counts here, unlike in
            // WritePipe.
            if (code == "00" || num != 0) {
                p += static_cast<std::ptrdiff_t>(code.Length());
                // Codes below 16 set the foreground and keep the background without its blink bit;
                // 16 and above set the background to num − 16 and keep the foreground. Example:
                // TextAttr 0x9E with |03 gives 3 + 16 × 1 = 0x13; |20 then gives 16 × 4 + 3 =
                // 0x43.
                if (num < 16)
                    SetTextAttr(static_cast<std::uint8_t>(num + 16 * ((TextAttr >> 4) & 7)));
                else
                    SetTextAttr(static_cast<std::uint8_t>(16 * (num - 16) + (TextAttr & 15)));
            } else {
                text('|');
                --left;
            }
        } else {
            text(S.At(p));
            --left;
        }
        // Example: "|14Hi" in a field of 5 sets the colour, sends H and i, and leaves left at 3
        // for the padding below.
        if (left == 0) break;
    }
    // The padding goes through the buffer only, in the attribute of the last code, before the kept
    // attribute returns.
    if (left > 1) BufAddStr(StrRep(' ', static_cast<std::uint8_t>(left)));
    SetTextAttr(keptAttr);
    CursorXY(keptX, keptY);
}

void TOutputLinux::WritePipe(const ShortStr& S) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(S.Length());
    for (std::ptrdiff_t p = 1; p <= n; ++p) {
        const std::uint8_t ch = S.At(p);
        if (ch == '|') {
            const ShortStr code = S.Copy(p + 1, 2);
            const std::uint8_t num = static_cast<std::uint8_t>(Str2Int(code));
            const bool prefixed = code.At(1) == '&' || code.At(1) == '$';
            // Only 00 or a number 1..23 not starting with & or $ counts; any other, such as |24,
            // is printed as a bar followed by its characters.
            if (code == "00" || (num >= 1 && num <= 23 && !prefixed)) {
                p += static_cast<std::ptrdiff_t>(code.Length());
                if (num < 16)
                    SetTextAttr(static_cast<std::uint8_t>(num + 16 * ((TextAttr >> 4) & 7)));
                else
                    SetTextAttr(static_cast<std::uint8_t>(16 * (num - 16) + (TextAttr & 15)));
                continue;
            }
        }
        WriteChar(ch);
    }
    // Written unless a batch holds it, as at a flush point.
    BufFlush();
}

// ---- Screen images ----------------------------------------------------------

void TOutputLinux::GetScreenImage(std::uint8_t X1, std::uint8_t Y1, std::uint8_t X2,
                                  std::uint8_t Y2, TConsoleImageRec& Image) {
    // Zeroed first, so cells outside the rectangle or the shadow read as 0. Image cells count from
    // 1: shadow cell (row 5, column 10) of a rectangle starting there goes to Data[1][1].
    std::memset(&Image, 0, sizeof Image);
    for (int y = Y1, l = 1; y <= Y2 && l <= ConsoleLines; ++y, ++l) {
        for (int x = X1, c = 1; x <= X2 && c <= ConsoleCols; ++x, ++c)
            if (InShadow(y, x)) Image.Data[l][c] = Buffer[y][x];
    }
    Image.CursorX = CursorX;
    Image.CursorY = CursorY;
    Image.CursorA = TextAttr;
    Image.X1 = X1;
    Image.X2 = X2;
    Image.Y1 = Y1;
    Image.Y2 = Y2;
}

void TOutputLinux::PutScreenImage(const TConsoleImageRec& Image) {
    const int rows = Image.Y2 - Image.Y1 + 1, cols = Image.X2 - Image.X1 + 1;
    for (int l = 1; l <= rows && l <= ConsoleLines; ++l) {
        const int y = Image.Y1 + l - 1;
        // Each row starts with a cursor move; the cells then go out without moving the tracked
        // cursor, which the final CursorXY sets again from the image.
        CursorXY(Image.X1, static_cast<std::uint8_t>(y));
        for (int c = 1; c <= cols && c <= ConsoleCols; ++c) {
            const TCharInfo cell = Image.Data[l][c];
            const int x = Image.X1 + c - 1;
            if (!InShadow(y, x)) continue;  // outside the screen record: drawn nowhere
            Buffer[y][x] = cell;
            SetTextAttr(cell.Attributes);
            // x gives BufAddCell the column the cell lands in, for its PC glyph handling.
            BufAddCell(cell.UnicodeChar, x);
        }
    }
    SetTextAttr(Image.CursorA);
    CursorXY(Image.CursorX, Image.CursorY);
}

void TOutputLinux::LoadScreenImage(const std::uint8_t* Stream, std::int32_t Len, std::int32_t X2,
                                   std::int32_t X1, std::int32_t Y1) {
    TConsoleImageRec work;
    std::memset(&work, 0, sizeof work);
    std::int32_t col = 1, row = 1;
    std::uint8_t a = 7;
    auto put = [&](std::uint8_t ch) {
        if (InShadow(row, col)) work.Data[row][col] = TCharInfo{a, ch};
        ++col;  // never wraps
    };
    // Codes 25 and 26 take operand bytes; one whose operands lie past Len
    // ends the stream rather than reading beyond it.
    for (std::int32_t p = 0; p < Len; ++p) {
        const std::uint8_t b = Stream[p];
        // Bytes 0..15 set the foreground, 16..23 the background, 24 starts the next row, 25 n
        // draws n + 1 blanks, 26 n c draws n + 1 copies of c, and 32 up is one character; 27..31
        // are skipped. Example: 14, 'A', 25, 2, 24, 26, 1, '-' puts A in attribute 14, three
        // blanks, then "--" on row 2, ending at column 3.
        if (b <= 15) {
            a = static_cast<std::uint8_t>(b + 16 * ((a >> 4) & 7));
        } else if (b <= 23) {
            a = static_cast<std::uint8_t>(16 * (b - 16) + (a & 15));
        } else if (b == 24) {
            ++row;
            col = 1;
        } else if (b == 25) {
            if (p + 1 >= Len) break;
            const int n = Stream[++p];
            for (int i = 0; i <= n; ++i) put(' ');
        } else if (b == 26) {
            if (p + 2 >= Len) break;
            const int n = Stream[++p];
            const std::uint8_t ch = Stream[++p];
            for (int i = 0; i <= n; ++i) put(ch);
        } else if (b >= 32) {
            put(b);
        }
    }
    // ScreenRows is 25 here; the image spans rows 1 to the last row reached.
    if (row > ScreenRows) row = ScreenRows;
    work.CursorX = static_cast<std::uint8_t>(col);
    work.CursorY = static_cast<std::uint8_t>(row);
    work.CursorA = a;
    work.X1 = static_cast<std::uint8_t>(X1);
    work.X2 = static_cast<std::uint8_t>(X2);
    work.Y1 = static_cast<std::uint8_t>(Y1);
    work.Y2 = static_cast<std::uint8_t>(row);
    PutScreenImage(work);
}

void TOutputLinux::ImageClear(TConsoleImageRec& Image) {
    std::memset(&Image, 0, sizeof Image);
    // Blanks take the screen's current attribute, while the image's own cursor attribute is set to
    // 7.
    const TCharInfo blank{TextAttr, ' '};
    for (auto& line : Image.Data.Lines)
        for (auto& cell : line.Cells) cell = blank;
    Image.CursorX = 1;
    Image.CursorY = 1;
    Image.CursorA = 7;
    Image.X1 = 1;
    Image.X2 = ScreenCols;
    Image.Y1 = 1;
    Image.Y2 = ScreenRowsMax;
}

void TOutputLinux::ImageCursorXY(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y) {
    Image.CursorX = static_cast<std::uint8_t>(X);
    Image.CursorY = static_cast<std::uint8_t>(Y);
}

void TOutputLinux::ImageTextAttr(TConsoleImageRec& Image, std::uint8_t Attr) {
    Image.CursorA = Attr;
}

void TOutputLinux::ImageWriteXYChr(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y,
                                   std::uint8_t Attr, std::uint8_t Ch) {
    if (InShadow(Y, X)) Image.Data[Y][X] = TCharInfo{Attr, Ch};
    // Never wraps to the next row: column 80 leaves 81.
    Image.CursorX = static_cast<std::uint8_t>(static_cast<std::uint32_t>(X) + 1u);
    Image.CursorY = static_cast<std::uint8_t>(Y);
    Image.CursorA = Attr;
}

void TOutputLinux::ImageWriteXYStr(TConsoleImageRec& Image, std::int32_t X, std::int32_t Y,
                                   std::uint8_t Attr, const ShortStr& S) {
    // Starts one column right of X; callers rely on that offset.
    for (std::size_t i = 1; i <= S.Length(); ++i)
        ImageWriteXYChr(Image, static_cast<std::int32_t>(static_cast<std::uint32_t>(X) + i), Y, Attr,
                        S[i - 1]);
}

void TOutputLinux::ImageWriteChr(TConsoleImageRec& Image, std::uint8_t Attr, std::uint8_t Ch) {
    // Writes at the image's cursor, which ImageWriteXYChr then moves one column on.
    ImageWriteXYChr(Image, Image.CursorX, Image.CursorY, Attr, Ch);
}

void TOutputLinux::ImageWriteStr(TConsoleImageRec& Image, std::uint8_t Attr, const ShortStr& S) {
    for (std::size_t i = 0; i < S.Length(); ++i) ImageWriteChr(Image, Attr, S[i]);
}

void TOutputLinux::CopyImage(const TConsoleImageRec& Source, TConsoleImageRec& Dest) {
    Dest = Source;
}

void TOutputLinux::ImageCopyLine(const TConsoleLineRec& Line, TConsoleImageRec& Image,
                                 std::uint16_t Row) {
    // Rows outside 1..ConsoleLines are ignored.
    if (Row >= 1 && Row <= ConsoleLines) Image.Data[Row] = Line;
}

void TOutputLinux::PutScreenLine(const TConsoleImageRec& Image, std::uint16_t Row) {
    // Only the shadow changes; the terminal shows the row once something draws it.
    if (Row >= 1 && Row <= ConsoleLines) Buffer[Row] = Image.Data[Row];
}
