// The page image behind the pager: an ANSI byte stream (text, cursor moves,
// erase to end of line, colours, save/restore of the position, pipe colour
// codes) interpreted into at most 5000 lines of 80 cells, and drawing of any
// run of image lines onto any run of screen rows.
//
// The image never touches a file: its owner reads the file and hands it over
// in blocks through ProcessBuf.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/xstrings.h"

inline constexpr std::uint16_t MaxImageLines = 5000;
inline constexpr std::uint8_t ImageColumns = 80;

// One cell: the character first, then its PC text attribute (the reverse of
// the console's TCharInfo).
struct RecMessageCell {
    std::uint8_t Ch;
    std::uint8_t Attr;
};

// One image line, indexed by column 1..80.
struct RecMessageLine {
    RecMessageCell Cells[ImageColumns];

    RecMessageCell& operator[](std::size_t x) { return Cells[x - 1]; }
    const RecMessageCell& operator[](std::size_t x) const { return Cells[x - 1]; }
};

// The whole page image, indexed by line 1..5000.
struct AnsiImage {
    RecMessageLine Rows[MaxImageLines];

    RecMessageLine& operator[](std::size_t line) { return Rows[line - 1]; }
    const RecMessageLine& operator[](std::size_t line) const { return Rows[line - 1]; }
};

static_assert(sizeof(RecMessageCell) == 2);
static_assert(sizeof(RecMessageLine) == 160);

class TMsgBaseAnsi {
public:
    // Create: stores the owner (never used) and clears the image. The flag
    // has no effect. The object holds the whole image (about 800 KB), so
    // owners allocate it on the heap.
    explicit TMsgBaseAnsi(void* owner = nullptr, bool unused = false);
    // Destroy: nothing beyond releasing the object.
    virtual ~TMsgBaseAnsi();

    // An image meant for a long document: new (TMsgBaseAnsi::kLongDocument)
    // TMsgBaseAnsi(...). Its memory is asked for in huge pages, where the
    // system gives them; either form is released by delete.
    struct LongDocument {};
    static constexpr LongDocument kLongDocument{};
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, LongDocument);
    static void operator delete(void* p);
    static void operator delete(void* p, LongDocument);

    TMsgBaseAnsi(const TMsgBaseAnsi&) = delete;
    TMsgBaseAnsi& operator=(const TMsgBaseAnsi&) = delete;

    // Starts a new, empty image: one line, position 1,1, attribute 7, all
    // cells character 0 in attribute 0, parser in text state. The saved
    // position of ESC[s is kept.
    void Clear();

    // Interprets a block of bytes. True means the image takes nothing more
    // (byte 26, or a line feed on line 5000); the bytes after that one are
    // not looked at. False: the whole block was taken.
    bool ProcessBuf(const std::uint8_t* buf, std::uint16_t len);

    // Draws image lines from firstLine on, one per screen row, onto rows
    // firstRow..lastRow (79 columns through the character path; rows past
    // the image get 79 blanks and a line end), then flushes. DrawPage,
    // WriteLine and PrintAll hand the terminal whole rows, not single cells:
    // the output buffer is written when full and at their end (WriteLine's
    // flush too when it is called alone).
    void DrawPage(std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstLine);
    // One image line at one screen row, columns 1..79, through the character
    // path; nothing when the line lies past the image. Without flush the row
    // may stay in the output buffer.
    void WriteLine(std::uint16_t row, std::uint16_t line, bool flush);
    // One image line at one screen row, columns 1..80, into the output buffer
    // only (no shadow screen, no tracked cursor).
    void DrawLine(std::uint16_t row, std::uint16_t line, bool flush);
    // All lines at the cursor, 79 cells each followed by CR LF.
    void PrintAll();
    // The 80 character bytes of a line as stored; empty past the image.
    ShortStr GetLineText(std::uint16_t line) const;
    // Gives every cell of a line (1..5000) the low 8 bits of attr.
    void SetLineColor(std::uint16_t attr, std::uint16_t line);
    // Takes a line out of the image; the lines below move up one.
    void RemoveLine(std::uint16_t line);

    // Fields, in the order of the record they model. Other units read Lines
    // and the Ch bytes of Data; they never write any field.
    bool GotAnsi = false;      // an ESC [ was met since the last Clear
    bool GotPipe = false;      // collecting the two characters after a "|"
    FixedStr<2> PipeCode;      // the pipe-code characters collected so far
    void* Owner = nullptr;     // stored, never used
    AnsiImage Data;            // the cell of line L, column X is Data[L][X]; zero until written,
                               // on every line counted or written (the rest is untouched memory)
    ShortStr Code;             // parameter characters of the ESC [ sequence
    std::uint16_t Lines = 0;   // image lines in use
    std::uint16_t CurY = 0;    // current line, 1..5000
    std::uint8_t Escape = 0;   // parser state: 0 text, 1 after ESC, 2 in ESC [
    std::uint8_t SavedX = 0;   // column saved by ESC[s
    std::uint8_t SavedY = 0;   // low 8 bits of the line saved by ESC[s
    std::uint8_t CurX = 0;     // current column, 1..80
    std::uint8_t Attr = 0;     // attribute given to every cell written

protected:
    // The interpreter's steps, used only from inside the class.
    void ResetControlCode();
    void SetFore(std::uint8_t colour);
    void SetBack(std::uint8_t colour);
    bool AddChar(std::uint8_t ch);
    // Takes one number off the front of the parameter text (see the .cpp).
    // The sequence handlers do not call it: they read Code in place.
    std::int32_t ParseNumber(ShortStr& text);
    void MoveXY(std::uint16_t x, std::uint16_t y);
    void MoveCursor();
    void MoveUp();
    void MoveDown();
    void MoveLeft();
    void MoveRight();
    void CheckCode(std::uint8_t ch);
    void ProcessChar(std::uint8_t ch);
    // Step 1 of each byte: Lines := CurY when that is more.
    void CountCurrentLine();

private:
    std::uint16_t AddPlainRun(const std::uint8_t* bytes, std::uint16_t count);
    std::uint16_t AddSequence(const std::uint8_t* bytes, std::uint16_t count);
    std::uint16_t AddParameters(const std::uint8_t* bytes, std::uint16_t count);
    // ESC [ met: state 2, no parameters yet.
    void OpenSequence();
    // Lines up to this one may hold written cells; the others are zero.
    // Called before the line is written.
    void MarkWritten(std::uint16_t line);
    std::uint16_t WrittenLines;
    // Lines up to this one are mapped and hold zero or what was written;
    // the memory beyond has not been touched (see the constructor).
    void MakeReady(std::uint16_t line);
    std::uint16_t ReadyLines;

    void EraseToLineEnd();
    void SetColours();
    void JudgePipeCode();
};

// The byte a cell holding ch is drawn as. Never-written cells (0) and 255
// are blanks, and so is every byte that the Linux console, with its default
// display of control codes, always acts on as a control (7 to 15, 24, 26, 27
// and 155, CSI), ENQ (5), which makes some terminals answer, and DEL (127),
// which every terminal ignores: a document must not move the cursor, switch
// the character set, start an escape sequence or make the terminal answer.
// The PC glyphs there (IsPcGlyph: 1 to 4, 6, 16 to 23, 25 and 28 to 31)
// stay; other terminals print nothing for them, so the console draws each
// over a blank (BufAddCell) and the row stays in place on both. The image
// itself keeps every byte.
std::uint8_t DrawnChar(std::uint8_t ch);

// ESC "[" row ";" column "H"; a column or row of 0 stands for the tracked
// cursor's.
ShortStr AnsiGotoXY(std::uint8_t column, std::uint8_t row);
