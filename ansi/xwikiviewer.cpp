#include "ansi/xwikiviewer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "ansi/ansiparams.h"
#include "console/xcrt.h"

namespace {

constexpr std::uint8_t ByteLF = 10;
constexpr std::uint8_t ByteCR = 13;
constexpr std::uint8_t ByteEOF = 26;  // end-of-file mark
constexpr std::uint8_t ByteTab = 9;
constexpr std::uint8_t ByteFF = 12;
constexpr std::uint8_t ByteESC = 27;
constexpr std::uint8_t ByteBlank = 32;

// Columns drawn by the character path: column 80 is left out so that
// writing a row never wraps the terminal's cursor onto the next one.
constexpr std::uint8_t DrawnColumns = 79;

// The first parameter as a move counts it. The handlers of a sequence's
// final byte read Code in place: the end of the sequence clears it after.
std::int32_t FirstCount(const ShortStr& code) { return AnsiCount(AnsiParamReader(code.view()).Next()); }

// The same of its low 8 bits, as a move down reads it.
std::int32_t FirstByteCount(const ShortStr& code) {
    return AnsiCount(static_cast<std::uint8_t>(AnsiParamReader(code.view()).Next()));
}

// Bytes that the text state simply stores (AddChar): all but the line
// controls, tab, form feed, ESC and the pipe-code bar. A table, not a chain
// of comparisons: the run scan of ProcessBuf asks it for nearly every byte.
constexpr auto kPlainText = [] {
    std::array<bool, 256> plain{};
    plain.fill(true);
    for (std::uint8_t c : {ByteLF, ByteCR, ByteEOF, ByteTab, ByteFF, ByteESC, static_cast<std::uint8_t>('|')})
        plain[c] = false;
    return plain;
}();

constexpr bool IsPlainText(std::uint8_t c) { return kPlainText[c]; }

// The number of plain text bytes at the front of bytes[0..limit), a byte at
// a time. A scan of eight bytes at a time did not pay and was dropped: on
// the bench document, whose plain runs are 7 bytes long at the median, it
// ran 7 % fewer instructions but mispredicted 10 % more branches (as
// cachegrind counts them), and bench_pager's image load took 402
// microseconds with it and 401 without (the fastest of 12 interleaved runs).
std::uint16_t PlainRunLength(const std::uint8_t* bytes, std::uint16_t limit) {
    std::uint16_t n = 0;
    while (n < limit && IsPlainText(bytes[n])) ++n;
    return n;
}

ShortStr OneChar(std::uint8_t ch) {
    ShortStr s;
    s += ch;
    return s;
}

// One cell at the tracked cursor through the character path. A drawn byte
// below 32 is a PC glyph (DrawnChar blanks the controls), which the console
// sends in a form that keeps the row's columns on every terminal.
void WriteCell(const RecMessageCell& cell) {
    Screen.SetTextAttr(cell.Attr);
    Screen.WriteCell(DrawnChar(cell.Ch));
}

// The drawn columns of a line from the tracked cursor on: WriteLine's and
// PrintAll's rows.
void WriteRowCells(const RecMessageLine& cells) {
    for (std::uint8_t col = 1; col <= DrawnColumns; ++col) WriteCell(cells[col]);
}

// Clamps a count that may exceed the image to 16 bits for MoveXY, which
// then limits it to the image.
std::uint16_t ClampWord(std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// Lines outside 1..Lines (Lines can drop to 0 through RemoveLine) are past
// the image for every drawing and reading operation.
bool InImage(std::uint32_t line, std::uint16_t lines) { return line >= 1 && line <= lines; }

}  // namespace

namespace {

// Asks the kernel to map the pages that [start, start + length) touches in
// one call instead of one fault at a time; the image is made ready in steps
// that seldom end on a page boundary, and a page a step shares with the
// next is mapped with the first. Mapping a page changes none of its bytes,
// so pages shared with the memory around the image are no concern. It
// costs nothing where it refuses (older kernels, emulators): the clearing
// that follows faults the pages in.
void PrefaultPages(void* start, std::size_t length) {
#if defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = begin & ~(page - 1);
    const std::uintptr_t to = (begin + length + page - 1) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)length;
#endif
}

// The first step of the image that is made ready, in lines.
constexpr std::uint16_t kFirstReadyLines = 64;

}  // namespace

// The image's memory is made ready (mapped and zeroed) only as far as the
// stream reaches, in doubling steps, instead of all 5000 lines up front:
// a short document touches a few of its 196 pages. On the bundled guide the
// first page came 23 % sooner, with 90 page faults instead of 283 and 1.5 MB
// resident instead of 2.3; on the 5000-line bench document it is within
// noise (it reaches every line, in 8 steps instead of 1). The cost is a
// compare wherever a line is first written or counted.
TMsgBaseAnsi::TMsgBaseAnsi(void* owner, bool /*unused*/) : Owner(owner), WrittenLines(0), ReadyLines(0) {
    Clear();
}

TMsgBaseAnsi::~TMsgBaseAnsi() = default;

namespace {

// Each image is preceded by the address of the block it was placed in.
constexpr std::size_t kImageHeader = alignof(std::max_align_t);
constexpr std::size_t kHugePage = std::size_t{2} << 20;
static_assert(sizeof(TMsgBaseAnsi) + kImageHeader <= kHugePage);

void* PlaceImage(void* block, std::size_t offset) {
    auto* at = static_cast<char*>(block) + offset;
    std::memcpy(at - kImageHeader, &block, sizeof block);
    return at;
}

}  // namespace

void* TMsgBaseAnsi::operator new(std::size_t size) {
    return PlaceImage(::operator new(size + kImageHeader), kImageHeader);
}

// The image is placed on a 2 MiB boundary inside a block large enough to
// hold one, and that huge page is asked for: the image is then mapped by one
// fault instead of one per 4 KiB page, each of which costs dearly on a
// virtual machine. On the 5000-line bench document the first page came
// 12-14 % sooner (medians of 100 interleaved runs: 7.9 against 9.0 ms and
// 7.0 against 8.1), with 121 page faults instead of 316. It costs 2 MiB
// resident for the image instead of at most 800 KB, and 4 MiB of address
// space, untouched beyond the image: so it is only for long documents,
// whose image is large anyway. Where the system gives no huge page, the
// image is mapped as before.
void* TMsgBaseAnsi::operator new(std::size_t size, LongDocument) {
    if (size + kImageHeader > kHugePage) return operator new(size);
    // Twice the huge page, so that the whole of the aligned one lies in the block.
    void* block = ::operator new(2 * kHugePage + kImageHeader);
    const auto start = reinterpret_cast<std::uintptr_t>(block) + kImageHeader;
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), kHugePage, MADV_HUGEPAGE);
#endif
    return PlaceImage(block, aligned - reinterpret_cast<std::uintptr_t>(block));
}

void TMsgBaseAnsi::operator delete(void* p) {
    if (p == nullptr) return;
    void* block;
    std::memcpy(&block, static_cast<char*>(p) - kImageHeader, sizeof block);
    ::operator delete(block);
}

void TMsgBaseAnsi::operator delete(void* p, LongDocument) { operator delete(p); }

// Lines up to Line are made ready, and as many again as are ready already
// (64 at first): lines beyond ReadyLines hold whatever the memory held.
void TMsgBaseAnsi::MakeReady(std::uint16_t line) {
    const std::uint32_t doubled = std::max<std::uint32_t>(2u * ReadyLines, kFirstReadyLines);
    const auto to = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max<std::uint32_t>(line, doubled), MaxImageLines));
    RecMessageLine* first = &Data[ReadyLines + 1u];
    const std::size_t bytes = (to - ReadyLines) * sizeof(RecMessageLine);
    PrefaultPages(first, bytes);
    std::memset(static_cast<void*>(first), 0, bytes);
    ReadyLines = to;
}

void TMsgBaseAnsi::MarkWritten(std::uint16_t line) {
    if (line <= WrittenLines) return;
    if (line > ReadyLines) MakeReady(line);
    WrittenLines = line;
}

void TMsgBaseAnsi::CountCurrentLine() {
    if (CurY <= Lines) return;
    if (CurY > ReadyLines) MakeReady(CurY);
    Lines = CurY;
}

// Lines past the last one ever written (or counted) are zero already and are
// not touched again: the pager clears a freshly created image once more.
void TMsgBaseAnsi::Clear() {
    const std::uint16_t dirty = std::min<std::uint16_t>(std::max(WrittenLines, Lines), ReadyLines);
    Lines = 1;
    CurX = 1;
    CurY = 1;
    Attr = 7;
    GotAnsi = false;
    GotPipe = false;
    PipeCode.Clear();
    std::memset(static_cast<void*>(&Data), 0, dirty * sizeof(RecMessageLine));
    WrittenLines = 0;
    if (ReadyLines == 0) MakeReady(1);
    ResetControlCode();
}

void TMsgBaseAnsi::ResetControlCode() {
    Escape = 0;
    Code.Clear();
}

// Each step takes a run of bytes (text, a sequence, parameter characters)
// or a single one; none of a run's bytes moves the position before its last,
// so the line count taken before the step holds for all of them.
bool TMsgBaseAnsi::ProcessBuf(const std::uint8_t* buf, std::uint16_t len) {
    for (std::uint16_t i = 0; i < len;) {
        // A line counts once any byte arrives while the position is on it.
        if (CurY > Lines) CountCurrentLine();
        const std::uint8_t b = buf[i];
        const std::uint8_t* bytes = buf + i;
        const auto left = static_cast<std::uint16_t>(len - i);
        std::uint16_t taken = 1;
        if (Escape == 0 && !GotPipe && IsPlainText(b)) {
            taken = AddPlainRun(bytes, left);
        } else if (Escape == 0 && !GotPipe && b == ByteESC) {
            taken = AddSequence(bytes, left);
        } else if (Escape == 2 && IsAnsiParameter(b)) {
            taken = AddParameters(bytes, left);
        } else if (b == ByteLF) {
            // 10, 13 and 26 are acted on whatever the parser state: they
            // never end or disturb a sequence or pipe code in progress.
            if (CurY == MaxImageLines) {
                GotAnsi = false;
                return true;
            }
            ++CurY;
            CurX = 1;
        } else if (b == ByteCR) {
            CurX = 1;
        } else if (b == ByteEOF) {
            return true;
        } else {
            ProcessChar(b);
        }
        i = static_cast<std::uint16_t>(i + taken);
    }
    return false;
}

// An ESC in the text state and what follows it in the block, up to the end
// of an ESC [ sequence, taken as ProcessChar would take them one by one.
// Returns the number of bytes taken, at least 1; a line control is left to
// the caller.
std::uint16_t TMsgBaseAnsi::AddSequence(const std::uint8_t* bytes, std::uint16_t count) {
    if (count < 2 || bytes[1] != '[') {
        Escape = 1;
        return 1;
    }
    OpenSequence();
    std::uint16_t n = 2;
    if (n < count && IsAnsiParameter(bytes[n]))
        n = static_cast<std::uint16_t>(n + AddParameters(bytes + n, static_cast<std::uint16_t>(count - n)));
    if (n < count && bytes[n] != ByteLF && bytes[n] != ByteCR && bytes[n] != ByteEOF) CheckCode(bytes[n++]);
    return n;
}

// A run of parameter characters in an ESC [ sequence, as CheckCode would
// collect them one by one. Returns the number of bytes taken, at least 1.
std::uint16_t TMsgBaseAnsi::AddParameters(const std::uint8_t* bytes, std::uint16_t count) {
    std::uint16_t n = 0;
    while (n < count && IsAnsiParameter(bytes[n])) ++n;
    Code += std::string_view(reinterpret_cast<const char*>(bytes), n);  // a full Code takes no more
    return n;
}

void TMsgBaseAnsi::OpenSequence() {
    Escape = 2;
    Code.Clear();
    GotAnsi = true;
}

void TMsgBaseAnsi::ProcessChar(std::uint8_t ch) {
    if (GotPipe) {
        PipeCode += ch;
        if (PipeCode.Length() == 2) JudgePipeCode();
        return;
    }
    switch (Escape) {
    case 0:
        if (ch == ByteTab) {
            MoveXY(static_cast<std::uint16_t>(CurX + 8), CurY);
        } else if (ch == ByteFF) {
            // ignored
        } else if (ch == ByteESC) {
            Escape = 1;
        } else if (ch == '|') {
            GotPipe = true;
        } else {
            AddChar(ch);
        }
        break;
    case 1:
        if (ch == '[') {
            OpenSequence();
        } else {
            Escape = 0;  // not a sequence we know: the byte is dropped
        }
        break;
    default:
        CheckCode(ch);
        break;
    }
}

// Colour codes are "00" and 01..23 as the number text reads them; any other
// pair is shown as the bar and its two characters.
void TMsgBaseAnsi::JudgePipeCode() {
    const std::int32_t n = Str2Int(ShortStr(PipeCode));
    if (PipeCode == "00" || (n >= 1 && n <= 23)) {
        if (n <= 15)
            SetFore(static_cast<std::uint8_t>(n));
        else
            SetBack(static_cast<std::uint8_t>(n - 16));
    } else {
        AddChar('|');
        AddChar(PipeCode[0]);
        AddChar(PipeCode[1]);
    }
    GotPipe = false;
    PipeCode.Clear();
}

void TMsgBaseAnsi::CheckCode(std::uint8_t ch) {
    if (IsAnsiParameter(ch)) {
        Code += ch;  // a full Code takes no more
        return;
    }
    switch (ch) {
    case 'A': MoveUp(); break;
    case 'B': MoveDown(); break;
    case 'C': MoveRight(); break;
    case 'D': MoveLeft(); break;
    case 'H':
    case 'f': MoveCursor(); break;
    case 'K': EraseToLineEnd(); break;
    case 'm': SetColours(); break;
    case 's':
        SavedX = CurX;
        SavedY = static_cast<std::uint8_t>(CurY);
        break;
    case 'u': MoveXY(SavedX, SavedY); break;
    default: break;  // "J" (no clearing of the image), "h" and the rest
    }
    ResetControlCode();
}

void TMsgBaseAnsi::MoveUp() {
    CurY = static_cast<std::uint16_t>(std::max<std::int64_t>(1, std::int64_t{CurY} - FirstCount(Code)));
}

void TMsgBaseAnsi::MoveDown() { MoveXY(CurX, static_cast<std::uint16_t>(CurY + FirstByteCount(Code))); }

// Moving right past column 80 goes on at the start of the next line, once.
void TMsgBaseAnsi::MoveRight() {
    std::int64_t column = std::int64_t{CurX} + FirstCount(Code);
    std::uint16_t line = CurY;
    if (column > ImageColumns) {
        ++line;
        column -= ImageColumns;
    }
    MoveXY(ClampWord(column), line);
}

void TMsgBaseAnsi::MoveLeft() {
    CurX = static_cast<std::uint8_t>(std::max<std::int64_t>(1, std::int64_t{CurX} - FirstCount(Code)));
}

// ESC[line;columnH, each parameter cut to 8 bits.
void TMsgBaseAnsi::MoveCursor() {
    AnsiParamReader params(Code.view());
    const std::int32_t line = AnsiCount(static_cast<std::uint8_t>(params.Next()));
    const std::int32_t column = AnsiCount(static_cast<std::uint8_t>(params.Next()));
    MoveXY(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(line));
}

// Blanks to the end of the line in the current attribute; the position is
// put back where the sequence arrived.
void TMsgBaseAnsi::EraseToLineEnd() {
    const std::uint8_t x = CurX;
    const std::uint16_t y = CurY;
    for (int col = x; col <= ImageColumns; ++col) AddChar(ByteBlank);
    CurX = x;
    CurY = y;
}

// SGR parameters act left to right; an empty parameter list changes nothing.
void TMsgBaseAnsi::SetColours() {
    AnsiParamReader params(Code.view());
    while (!params.AtEnd()) {
        const std::int32_t n = params.Next();
        if (n == 0) {
            Attr = 7;
        } else if (n == 1) {
            Attr |= 0x08;
        } else if (n == 5) {
            Attr |= 0x80;
        } else if (n == 7) {
            const std::uint8_t a = Attr & ~0x08;
            Attr = static_cast<std::uint8_t>((a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
        } else if (n >= 30 && n <= 37) {
            Attr = static_cast<std::uint8_t>((Attr & 0xF8) | AnsiColours[n - 30]);
        } else if (n >= 40 && n <= 47) {
            SetBack(static_cast<std::uint8_t>(AnsiColours[n - 40]));
        }
    }
}

void TMsgBaseAnsi::SetFore(std::uint8_t colour) {
    Attr = static_cast<std::uint8_t>(colour + 16 * ((Attr >> 4) & 0x07));
}

void TMsgBaseAnsi::SetBack(std::uint8_t colour) {
    Attr = static_cast<std::uint8_t>(16 * colour + (Attr & 0x0F));
}

// The parameter reader's next number, cut off the front of the text with
// the byte after it.
std::int32_t TMsgBaseAnsi::ParseNumber(ShortStr& text) {
    AnsiParamReader params(text.view());
    const std::int32_t value = params.Next();
    text.Delete(1, static_cast<std::ptrdiff_t>(params.Position()));
    return value;
}

void TMsgBaseAnsi::MoveXY(std::uint16_t x, std::uint16_t y) {
    CurX = static_cast<std::uint8_t>(std::clamp<std::uint16_t>(x, 1, ImageColumns));
    CurY = std::clamp<std::uint16_t>(y, 1, MaxImageLines);
}

// The bulk of a document: text bytes in the text state, stored as AddChar
// would store them one by one, up to the end of the current line (the next
// line counts for Lines only once a byte arrives on it, which the caller's
// loop sees to). Returns the number of bytes taken, at least 1.
std::uint16_t TMsgBaseAnsi::AddPlainRun(const std::uint8_t* bytes, std::uint16_t count) {
    // On line 5000 column 80 is left to AddChar, which keeps replacing it.
    const std::uint16_t room = CurY == MaxImageLines ? ImageColumns - CurX : ImageColumns + 1 - CurX;
    if (room == 0) {
        AddChar(bytes[0]);
        return 1;
    }
    const std::uint16_t limit = std::min(room, count);
    const std::uint16_t n = PlainRunLength(bytes, limit);
    MarkWritten(CurY);
    RecMessageCell* cell = &Data[CurY][CurX];
    const std::uint8_t attr = Attr;
    for (std::uint16_t k = 0; k < n; ++k) cell[k] = RecMessageCell{bytes[k], attr};
    if (CurX + n <= ImageColumns) {
        CurX = static_cast<std::uint8_t>(CurX + n);
    } else {
        CurX = 1;
        ++CurY;
    }
    return n;
}

// On line 5000 the position stays at column 80, so further text keeps
// replacing that last cell; the result tells that the image is full.
bool TMsgBaseAnsi::AddChar(std::uint8_t ch) {
    MarkWritten(CurY);
    Data[CurY][CurX] = RecMessageCell{ch, Attr};
    if (CurX < ImageColumns) {
        ++CurX;
    } else if (CurY == MaxImageLines) {
        return true;
    } else {
        CurX = 1;
        ++CurY;
    }
    return false;
}

// The cells go through the character path one by one, but the row is
// handed to the terminal as a whole (see TOutputBatch): one write per row
// instead of one per cell, and none of its own within a caller's batch.
void TMsgBaseAnsi::WriteLine(std::uint16_t row, std::uint16_t line, bool flush) {
    if (!InImage(line, Lines)) return;
    TOutputBatch batch;
    GotoXY(1, static_cast<std::uint8_t>(row));
    WriteRowCells(Data[line]);
    Write(OneChar(ByteCR));
    if (flush) BufFlush();
}

// The rows' flushes are held by the batch: the page goes out in 1024-byte
// writes and the rest at the end (or at the end of the caller's batch), not
// one write per row. The bytes and their order are the same.
void TMsgBaseAnsi::DrawPage(std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstLine) {
    TOutputBatch batch;
    // 32-bit counters: neither the row nor the line may wrap around.
    std::uint32_t line = firstLine;
    for (std::uint32_t row = firstRow; row <= lastRow; ++row, ++line) {
        GotoXY(1, static_cast<std::uint8_t>(row));
        if (InImage(line, Lines))
            WriteLine(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(line), true);
        else
            WriteLn(StrRep(ByteBlank, DrawnColumns));
    }
    BufFlush();
}

void TMsgBaseAnsi::DrawLine(std::uint16_t row, std::uint16_t line, bool flush) {
    BufAddStr(AnsiGotoXY(1, static_cast<std::uint8_t>(row)));
    if (!InImage(line, Lines)) {
        Screen.SetTextAttr(7);
        BufAddStr("\x1b[K");
    } else {
        const RecMessageLine& cells = Data[line];
        for (std::uint8_t col = 1; col <= ImageColumns; ++col) {
            Screen.SetTextAttr(cells[col].Attr);
            Screen.BufAddCell(DrawnChar(cells[col].Ch), col);
        }
    }
    if (flush) BufFlush();
}

void TMsgBaseAnsi::PrintAll() {
    TOutputBatch batch;
    for (std::uint32_t line = 1; line <= Lines; ++line) {
        WriteRowCells(Data[line]);
        // Without a line end the 79-cell lines would run into each other.
        WriteLn();
    }
    BufFlush();
}

ShortStr TMsgBaseAnsi::GetLineText(std::uint16_t line) const {
    ShortStr text;
    if (!InImage(line, Lines)) return text;
    for (std::uint8_t col = 1; col <= ImageColumns; ++col) text += Data[line][col].Ch;
    return text;
}

void TMsgBaseAnsi::SetLineColor(std::uint16_t attr, std::uint16_t line) {
    if (line < 1 || line > MaxImageLines) return;
    MarkWritten(line);
    for (RecMessageCell& cell : Data[line].Cells) cell.Attr = static_cast<std::uint8_t>(attr);
}

// The old last line's cells stay in the image beyond the new count.
void TMsgBaseAnsi::RemoveLine(std::uint16_t line) {
    if (line < 1 || Lines < 1) return;
    for (std::uint32_t l = line; l < Lines; ++l) Data[l] = Data[l + 1];
    --Lines;
}

std::uint8_t DrawnChar(std::uint8_t ch) {
    switch (ch) {
        case 0:    // a never-written cell
        case 255:
        case 5:    // ENQ: some terminals answer it
        case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
        case 24: case 26: case 27:
        case 127:  // DEL: ignored everywhere, it would pull the row left
        case 155:  // CSI
            return ByteBlank;
        default:
            return ch;
    }
}

ShortStr AnsiGotoXY(std::uint8_t column, std::uint8_t row) {
    if (column == 0) column = WhereX();
    if (row == 0) row = WhereY();
    ShortStr s("\x1b[");
    s += Int2Str(row);
    s += ';';
    s += Int2Str(column);
    s += 'H';
    return s;
}
