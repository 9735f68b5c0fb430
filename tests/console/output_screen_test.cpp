// Positioned and pipe-coded writing, shadow-cell readers and screen images.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "console/console_output.h"
#include "output_harness.h"

namespace {

using Writes = std::vector<std::string>;

// Concatenates the captured writes so a test can compare the byte stream without depending on
// where the output was split into writes.
std::string Joined(const Writes& w) {
    std::string s;
    for (const auto& x : w) s += x;
    return s;
}

// Copies the raw bytes of the record into a string, so that a test body can return an image
// through the run's Extra text and check it with ImageFrom.
std::string ImageBytes(const TConsoleImageRec& im) {
    return std::string(reinterpret_cast<const char*>(&im), sizeof im);
}

// Rebuilds a record from the bytes starting at offset at, as ImageBytes produced them; several
// records returned back to back are read at multiples of sizeof(TConsoleImageRec).
TConsoleImageRec ImageFrom(const std::string& bytes, std::size_t at = 0) {
    TConsoleImageRec im;
    std::memset(&im, 0, sizeof im);
    // The size check stops a short Extra from being read past its end; the record then stays all
    // zero, and the field checks that follow fail.
    if (bytes.size() >= at + sizeof im) std::memcpy(&im, bytes.data() + at, sizeof im);
    return im;
}

// Attribute 31 is 0x1F, bright white on blue, so from attribute 7 only bold and background 44 are
// sent. The final write resets to 7 and moves back to (3, 7) in one piece.
TEST(OutputWriteXY, WritesThroughTheShadowAndPutsAttributeAndCursorBack) {
    auto run = RunOutput([](TOutput& s) {
        s.CursorXY(3, 7);
        s.WriteXY(10, 5, 31, "Hello");
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Writes, (Writes{Esc + "[7;3H", Esc + "[5;10H", Esc + "[1;44mHello",
                                  Esc + "[0m" + Esc + "[7;3H"}));
    // Columns 9 and 15 are included so that the blanks on either side show that only the five
    // cells of the text changed.
    EXPECT_EQ(run.State.Row(5, 9, 15), " Hello ");
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(run.State.Buffer[5][x].Attributes, 31);
    EXPECT_EQ(run.State.Buffer[5][15].Attributes, 7);
    EXPECT_EQ(run.State.TextAttr, 7);
    EXPECT_EQ(run.State.CursorX, 3);
    EXPECT_EQ(run.State.CursorY, 7);
}

struct PipeCase {
    int attr, len;
    const char* text;
    std::string bytes;  // everything between the move to (3, 2) and the move back, from attribute 7
};

// Worked cases: "A|1" in a 3-wide field prints A, switches to blue with 34, and fills the two
// remaining columns in blue. A length of 300 is reduced to a byte, 300 - 256 = 44, and leaves 42
// blanks after "ab". In "|xyAB", "|x" is not a code, so it fills the 2-wide field as text.
TEST(OutputWriteXYPipe, FieldLengthAndCodes) {
    const PipeCase cases[] = {
        // Field length: codes take no room, one column left gets no blank.
        {7, 2, "|14Hi", Esc + "[1;33mHi" + Esc + "[0m"},
        {7, 3, "AB", "AB"},
        {7, 4, "AB", "AB  "},
        {7, 3, "A|1", "A" + Esc + "[34m  " + Esc + "[0m"},
        {7, 2, "|xyAB", "|x"},
        {7, 300, "ab", "ab" + std::string(42, ' ')},  // 298 blanks taken as a byte
        // Length 0 or below: everything, except right after a leading code.
        {7, 0, "abc", "abc"},
        {7, -1, "a|ab|0", "a|ab|0"},
        {7, 0, "|14Hi", Esc + "[1;33m" + Esc + "[0m"},
        {7, INT32_MIN, "ab", "ab"},  // counts down without wrapping to a huge field
        // Accepted codes: any non-zero number text, and 00.
        {7, -1, "|00a", Esc + "[30ma" + Esc + "[0m"},
        {14, -1, "a|7", Esc + "[1;33ma" + Esc + "[0m"},
        {7, -1, "|24x", Esc + "[0;5mx" + Esc + "[0m"},
        {7, -1, "|-1x", Esc + "[0;5;47mx" + Esc + "[0m"},
        {7, -1, "|$5x", Esc + "[35mx" + Esc + "[0m"},
        {14, -1, "|17x", Esc + "[1;33m" + Esc + "[0;1;33;44mx" + Esc + "[0m"},
        {158, -1, "|03x", Esc + "[1;5;33;44m" + Esc + "[0;36;44mx" + Esc + "[0m"},  // blink cleared
        {7, -1, "x|0", "x|0"},
    };
    // Each case runs in a fresh run, so TextAttr starts at 7 and the cursor is moved to (9, 9) to
    // make the move back visible.
    for (const auto& c : cases) {
        auto run = RunOutput([&](TOutput& s) {
            s.CursorXY(9, 9);
            s.WriteXYPipe(3, 2, c.attr, c.len, c.text);
            // The attribute and cursor reported after the call must be 7 and (9, 9) in every case,
            // even when the text ended in another colour.
            return std::to_string(s.TextAttr) + "," + std::to_string(s.CursorX) + "," +
                   std::to_string(s.CursorY);
        });
        ASSERT_EQ(run.ExitCode, 0) << c.text;
        ASSERT_GE(run.Writes.size(), 2u) << c.text;
        // The text, the closing colour reset and the move back arrive as a single write. The move
        // to the field comes in the write just before it.
        EXPECT_EQ(run.Writes.back(), c.bytes + Esc + "[9;9H") << c.text << " len " << c.len;
        EXPECT_EQ(run.Writes[run.Writes.size() - 2], Esc + "[2;3H") << c.text;
        EXPECT_EQ(run.Extra, "7,9,9") << c.text;
        // The shadow row stays blank, so a pipe-coded field that goes to the output buffer only
        // can be told apart from WriteXY, which updates the shadow.
        EXPECT_EQ(run.State.Row(2), std::string(80, ' ')) << "the buffer-only path left the shadow";
    }
}

// -1 as a byte is 255, which is clamped to column 80. 256 + 4 as a byte is 4, so the move is to
// row 4, column 80.
TEST(OutputWriteXYPipe, CoordinatesAreTakenAsLowBytesThenClamped) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteXYPipe(-1, 256 + 4, 7, 1, "x");
        return std::string();
    });
    EXPECT_EQ(run.Writes, (Writes{Esc + "[4;80H", "x" + Esc + "[1;1H"}));
}

// The first three codes come out as literal text and take columns 1 to 9 in attribute 7. Each
// later code prints nothing, so "a" and the trailing "|" land in columns 10 and 11 in attribute 5,
// and the cursor ends on column 12.
TEST(OutputWritePipe, AcceptsOnlyColourCodesAndKeepsTheLastOne) {
    auto run = RunOutput([](TOutput& s) {
        s.WritePipe("|24|$5|&7|00|15|16|x5a|");
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Writes,
              (Writes{"|24|$5|&7" + Esc + "[30m" + Esc + "[0;1m" + Esc + "[0;35ma|"}));
    EXPECT_EQ(run.State.TextAttr, 5);
    EXPECT_EQ(run.State.CursorX, 12);
    EXPECT_EQ(run.State.Row(1, 1, 12), "|24|$5|&7a| ");
    EXPECT_EQ(run.State.Buffer[1][9].Attributes, 7);
    EXPECT_EQ(run.State.Buffer[1][10].Attributes, 5);
    EXPECT_EQ(run.State.Buffer[1][11].Attributes, 5);
}

// Starting from 14 (0x0E): |23 sets background 7 and keeps yellow, giving 0x7E. |16 sets
// background 0, giving 0x0E. The trailing |1 sets foreground 1 on black, giving 0x01.
TEST(OutputWritePipe, BackgroundCodesKeepTheForeground) {
    auto run = RunOutput([](TOutput& s) {
        s.SetTextAttr(14);
        s.WritePipe("|23a|16b|1");
        return std::string();
    });
    EXPECT_EQ(run.State.TextAttr, 0x01);  // foreground 1 on background 0
    EXPECT_EQ(run.State.Buffer[1][1], (TCharInfo{0x7E, 'a'}));
    EXPECT_EQ(run.State.Buffer[1][2], (TCharInfo{0x0E, 'b'}));
}

// ---- Cells of PC glyph bytes -------------------------------------------------

// The bytes below 32 that the Linux console shows as PC glyphs and other
// terminals print nothing for.
bool Glyph(int b) { return (b >= 1 && b <= 4) || b == 6 || (b >= 16 && b <= 23) || b == 25 || (b >= 28 && b <= 31); }

// A glyph cell before column 80: a blank, back onto it, the byte, the cursor
// on the next column; from column 80 on the blank alone. Every other byte,
// the controls included, as it is.
std::string CellSent(int b, int column) {
    // Bytes outside the glyph set, the control bytes among them, go out unchanged and take no
    // cursor fix-up.
    if (!Glyph(b)) return std::string(1, static_cast<char>(b));
    // From column 80 on, only the blank is sent.
    if (column >= 80) return " ";
    // The blank covers the cell on terminals that print nothing for the byte. The absolute column
    // move then puts the cursor on column + 1 whether or not the byte moved it. For example, byte
    // 0x10 at column 40 gives " \b\x10" followed by ESC[41G.
    return " \b" + std::string(1, static_cast<char>(b)) + Esc + "[" + std::to_string(column + 1) + "G";
}

// Columns 1, 40 and 79 must get the full glyph form, and columns 80 and 81 only the blank. All 256
// cells are buffered and sent by one flush.
TEST(OutputCells, EveryByteInTheColumnsBeforeTheLastAndFromItOn) {
    for (int column : {1, 40, 79, 80, 81}) {
        auto run = RunOutput([column](TOutput& s) {
            for (int b = 0; b < 256; ++b) s.BufAddCell(static_cast<std::uint8_t>(b), column);
            s.BufFlush();
            return std::string();
        });
        std::string expected;
        for (int b = 0; b < 256; ++b) expected += CellSent(b, column);
        EXPECT_EQ(Joined(run.Writes), expected) << "column " << column;
    }
}

// The character path: the shadow keeps the glyph (the blank in column 80,
// where only the blank is sent) and the cursor moves one column, wrapping
// after column 80 as for any printable byte.
TEST(OutputCells, WriteCellTracksAGlyphCellLikeOnePrintableByte) {
    // From (78, 3): 'a' lands on 78, 0x10 on 79 with a move to 80, and 0x1f on 80 is sent as a
    // blank, after which the cursor wraps to row 4. Then 0x19 lands on column 1 with a move to 2,
    // and '\r' returns the cursor to column 1 of row 4.
    auto run = RunOutput([](TOutput& s) {
        s.CursorXY(78, 3);
        s.SetTextAttr(31);
        for (std::uint8_t b : {std::uint8_t{'a'}, std::uint8_t{0x10}, std::uint8_t{0x1f}, std::uint8_t{0x19}})
            s.WriteCell(b);
        s.WriteCell('\r');  // not a glyph: WriteChar's
        return std::to_string(s.CursorX) + "," + std::to_string(s.CursorY);
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Joined(run.Writes), Esc + "[3;78H" + Esc + "[1;44ma \b\x10" + Esc + "[80G  \b\x19" + Esc + "[2G\r");
    EXPECT_EQ(run.Extra, "1,4");
    EXPECT_EQ(run.State.Row(3, 78, 80), "a\x10 ");
    EXPECT_EQ(run.State.Buffer[3][80], (TCharInfo{31, ' '}));
    EXPECT_EQ(run.State.Buffer[4][1], (TCharInfo{31, 0x19}));
}

// The pipe-coded writer as cells: codes take no column, each text byte is
// the cell of the column it lands in, and the field counts cells as before.
TEST(OutputCells, WriteXYPipeCellsCountsColumnsPastTheCodes) {
    // In the first case, five visible cells fill columns 76 to 80 exactly. Each glyph before
    // column 80 is followed by a move to the next column, and |07 is sent as a reset between the
    // glyphs.
    const struct {
        int x, len;
        std::string text;
        std::string cells, raw;  // bytes between the move and the move back, from attribute 7
    } cases[] = {
        {76, 5, "|15[\x10|07\x02\x02]",
         Esc + "[1m[ \b\x10" + Esc + "[78G" + Esc + "[0m \b\x02" + Esc + "[79G \b\x02" + Esc + "[80G]",
         Esc + "[1m[\x10" + Esc + "[0m\x02\x02]"},
        {78, 3, "\x10\x10\x10", " \b\x10" + Esc + "[79G \b\x10" + Esc + "[80G ", "\x10\x10\x10"},
        {10, 5, "\x01" "a", " \b\x01" + Esc + "[11Ga   ", "\x01" "a   "},  // blanks fill the field
    };
    for (const auto& c : cases) {
        auto run = RunOutput([&](TOutput& s) {
            s.CursorXY(9, 9);
            // Both writers target the same row-25 field, so the cell form and the raw form can be
            // compared in one run.
            s.WriteXYPipeCells(c.x, 25, 7, c.len, c.text);
            s.WriteXYPipe(c.x, 25, 7, c.len, c.text);  // as it was: each byte as it is
            return std::string();
        });
        ASSERT_EQ(run.ExitCode, 0);
        const std::string at = Esc + "[25;" + std::to_string(c.x) + "H";
        // Each call produces a move to the field, then a write with its bytes and the move back to
        // (9, 9).
        EXPECT_EQ(run.Writes, (Writes{Esc + "[9;9H", at, c.cells + Esc + "[9;9H", at, c.raw + Esc + "[9;9H"})) << c.x;
        EXPECT_EQ(run.State.Row(25), std::string(80, ' ')) << "the buffer-only path left the shadow";
    }
}

// The image covers row 2 only, so Data[1] is screen row 2 and Data[1][c] is column c.
TEST(OutputImages, GlyphCellsAreDrawnBackOverBlanks) {
    auto run = RunOutput([](TOutput& s) {
        TConsoleImageRec im;
        s.GetScreenImage(1, 2, 80, 2, im);
        im.Data[1][5] = TCharInfo{7, 0x10};
        im.Data[1][6] = TCharInfo{7, 0x07};  // a control: as it is
        im.Data[1][80] = TCharInfo{7, 0x1e};
        s.RawWriteStr("|");
        s.PutScreenImage(im);
        return std::string();
    });
    auto bar = std::find(run.Writes.begin(), run.Writes.end(), "|");
    ASSERT_NE(bar, run.Writes.end());
    // Columns 1 to 4 are blanks. Column 5 is the glyph form with a move to column 6, and column 6
    // is the raw bell byte. Then come 73 blanks for columns 7 to 79, and column 80 is sent as a
    // blank only.
    EXPECT_EQ(Joined(Writes(bar + 1, run.Writes.end())),
              Esc + "[2;1H" + std::string(4, ' ') + " \b\x10" + Esc + "[6G\x07" + std::string(73, ' ') + " " +
                  Esc + "[1;1H");
    EXPECT_EQ(run.State.Row(2, 4, 7), " \x10\x07 ");
    EXPECT_EQ(run.State.Buffer[2][80].UnicodeChar, 0x1e);  // the shadow equals the image
}

// Attribute 30 is 0x1E, the second reported byte. A column of 0 or 81, or row 51, reads back as a
// blank, and ReadAttrXY(0, 0) returns 0.
TEST(OutputShadow, ReadersReturnCellsAndBlankOutside) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteXY(80, 25, 30, "Z");
        std::string r;
        r += static_cast<char>(s.ReadCharXY(80, 25));
        r += static_cast<char>(s.ReadAttrXY(80, 25));
        r += static_cast<char>(s.ReadCharXY(0, 1));
        r += static_cast<char>(s.ReadCharXY(81, 1));
        r += static_cast<char>(s.ReadCharXY(1, 51));
        r += static_cast<char>(s.ReadAttrXY(0, 0));
        r += static_cast<char>(s.ReadCharXY(1, 50));  // rows 26..50 hold the clear's blanks
        return r;
    });
    // The expected text is built with an explicit length of 7 because it contains a NUL byte.
    EXPECT_EQ(run.Extra, std::string("Z\x1e   \0 ", 7));
}

// ---- Screen images ------------------------------------------------------------

TEST(OutputImages, FullScreenRoundTrip) {
    // After "yellow" is written from (4, 9), the cursor stands on column 10. The image has to
    // bring back that cursor and attribute 14 after the clear and the 200 '#' bytes.
    auto run = RunOutput([](TOutput& s) {
        s.WriteXY(10, 5, 31, "Hello");
        s.CursorXY(4, 9);
        s.SetTextAttr(14);
        s.WriteStr("yellow");
        TConsoleImageRec im;
        s.GetScreenImage(1, 1, 80, 25, im);
        // The copy of the shadow taken before the scribbling is what the restored shadow is
        // compared against.
        const TConsoleScreenRec saved = s.Buffer;
        s.SetTextAttr(0x4F);
        s.ClearScreen();
        s.WriteStr(std::string(200, '#'));
        s.RawWriteStr("|");
        s.PutScreenImage(im);
        // Rows 26..50 are not part of the picture.
        const bool same = std::memcmp(&saved, &s.Buffer, 25 * sizeof(TConsoleLineRec)) == 0;
        return std::string(same ? "same" : "differ");
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, "same");
    // Attribute 14 and cursor (10, 9) are the values in force when the image was taken, not those
    // left by the clear.
    EXPECT_EQ(run.State.TextAttr, 14);
    EXPECT_EQ(run.State.CursorX, 10);
    EXPECT_EQ(run.State.CursorY, 9);

    // The redraw: one move per row, the row's 80 characters, colour changes
    // only where the attribute changes, then attribute and cursor put back.
    auto bar = std::find(run.Writes.begin(), run.Writes.end(), "|");
    ASSERT_NE(bar, run.Writes.end());
    const Writes redraw(bar + 1, run.Writes.end());
    std::string expected;
    std::string attr = Esc + "[0m";  // from 0x4F back to 7 first
    for (int y = 1; y <= 25; ++y) {
        expected += Esc + "[" + std::to_string(y) + ";1H";
        std::string row(80, ' ');
        // Row 5 is 9 blanks, "Hello" in 31, a reset, and 66 blanks, which makes 80 columns. Row 9
        // is 3 + 6 + 71 columns, with "yellow" in 14.
        if (y == 5) row = std::string(9, ' ') + Esc + "[1;44mHello" + Esc + "[0m" + std::string(66, ' ');
        if (y == 9) row = std::string(3, ' ') + Esc + "[1;33myellow" + Esc + "[0m" + std::string(71, ' ');
        expected += (y == 1 ? attr : "") + row;
    }
    // After the last row, the saved attribute 14 is set again, then the cursor moves to row 9,
    // column 10.
    expected += Esc + "[1;33m" + Esc + "[9;10H";
    EXPECT_EQ(Joined(redraw), expected);
    // Output is split only when the 1024-byte buffer is full or after a cursor move.
    for (const auto& w : redraw)
        EXPECT_TRUE(w.size() == 1024 || w.back() == 'H') << "a write ended neither full nor at a move";
}

// The image record holds the rectangle packed from Data[1][1]. Row 3, columns 5 to 10, becomes
// Data[1][1..6].
TEST(OutputImages, RectangleIsStoredPackedAndDrawnBackInPlace) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteXY(5, 3, 7, "abcdefgh");
        s.WriteXY(5, 4, 30, "ijklmnop");
        TConsoleImageRec im;
        s.GetScreenImage(5, 3, 10, 4, im);
        s.WriteXY(1, 3, 7, std::string(20, '.'));
        s.WriteXY(1, 4, 7, std::string(20, '.'));
        s.RawWriteStr("|");
        s.PutScreenImage(im);
        return ImageBytes(im);
    });
    ASSERT_EQ(run.ExitCode, 0);
    const TConsoleImageRec im = ImageFrom(run.Extra);
    std::string r1, r2;
    for (int c = 1; c <= 6; ++c) {
        r1 += static_cast<char>(im.Data[1][c].UnicodeChar);
        r2 += static_cast<char>(im.Data[2][c].UnicodeChar);
    }
    EXPECT_EQ(r1, "abcdef");
    EXPECT_EQ(r2, "ijklmn");
    EXPECT_EQ(im.Data[2][1].Attributes, 30);
    // Cells past column 6 of the rectangle and rows past its second row stay zero in the record.
    EXPECT_EQ(im.Data[1][7], (TCharInfo{0, 0}));
    EXPECT_EQ(im.Data[3][1], (TCharInfo{0, 0}));
    // The header keeps the rectangle as given. The cursor is (1, 1) and the attribute 7, because
    // WriteXY put both back.
    EXPECT_EQ((std::vector<int>{im.X1, im.X2, im.Y1, im.Y2, im.CursorX, im.CursorY, im.CursorA}),
              (std::vector<int>{5, 10, 3, 4, 1, 1, 7}));

    EXPECT_EQ(run.State.Row(3, 1, 20), "....abcdef..........");
    EXPECT_EQ(run.State.Row(4, 1, 20), "....ijklmn..........");
    auto bar = std::find(run.Writes.begin(), run.Writes.end(), "|");
    ASSERT_NE(bar, run.Writes.end());
    // Drawing back sends one move per rectangle row. Attribute 30 (0x1E) is sent only before
    // "ijklmn", then reset before the move home.
    EXPECT_EQ(Joined(Writes(bar + 1, run.Writes.end())),
              Esc + "[3;5H" + "abcdef" + Esc + "[4;5H" + Esc + "[1;33;44mijklmn" + Esc + "[0m" +
                  Esc + "[1;1H");
}

// A line feed stored in an image cell is sent as it is, but the shadow cursor still ends on row 1.
TEST(OutputImages, ControlBytesInAnImageReachTheTerminalUnchanged) {
    auto run = RunOutput([](TOutput& s) {
        TConsoleImageRec im;
        s.GetScreenImage(1, 1, 3, 1, im);
        im.Data[1][2] = TCharInfo{7, '\n'};
        s.RawWriteStr("|");
        s.PutScreenImage(im);
        return std::string();
    });
    auto bar = std::find(run.Writes.begin(), run.Writes.end(), "|");
    ASSERT_NE(bar, run.Writes.end());
    EXPECT_EQ(Joined(Writes(bar + 1, run.Writes.end())), Esc + "[1;1H \n " + Esc + "[1;1H");
    EXPECT_EQ(run.State.CursorY, 1);
}

// Row 25 is the sixth row of a rectangle starting at row 20 (25 - 20 + 1 = 6). Column 81 is beyond
// the screen, so Data[6][4] stays zero. Y2 keeps the 255 that was asked for.
TEST(OutputImages, RectanglesBeyondTheRecordAreClipped) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteXY(78, 25, 7, "xyz");
        TConsoleImageRec im;
        s.GetScreenImage(78, 20, 255, 255, im);
        s.PutScreenImage(im);
        return ImageBytes(im);
    });
    ASSERT_EQ(run.ExitCode, 0);
    const TConsoleImageRec im = ImageFrom(run.Extra);
    EXPECT_EQ(im.Data[6][1].UnicodeChar, 'x');
    EXPECT_EQ(im.Data[6][3].UnicodeChar, 'z');
    EXPECT_EQ(im.Data[6][4], (TCharInfo{0, 0}));  // column 81 does not exist
    EXPECT_EQ(im.Y2, 255);
}

// Decoding: 14 sets the attribute, 'H' and 'i' fill row 1, and 24 starts row 2. Then 26 2 '-'
// repeats the dash 2 + 1 = 3 times, and 25 1 adds 1 + 1 = 2 blanks, so the cursor ends on (6, 2).
TEST(OutputImages, LoadScreenImageDecodesTheStream) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteXY(1, 3, 7, "third row stays");
        const std::uint8_t stream[] = {14, 'H', 'i', 24, 26, 2, '-', 25, 1};
        s.LoadScreenImage(stream, sizeof stream, 80, 1, 1);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.State.Buffer[1][1], (TCharInfo{14, 'H'}));
    EXPECT_EQ(run.State.Buffer[1][2], (TCharInfo{14, 'i'}));
    // Cells on rows the stream reaches but does not decode read as zero. Row 3, which the stream
    // never reaches, keeps its text.
    EXPECT_EQ(run.State.Buffer[1][3], (TCharInfo{0, 0}));
    EXPECT_EQ(run.State.Row(2, 1, 5), "---  ");
    for (int x = 1; x <= 5; ++x) EXPECT_EQ(run.State.Buffer[2][x].Attributes, 14);
    EXPECT_EQ(run.State.Buffer[2][80], (TCharInfo{0, 0}));
    EXPECT_EQ(run.State.Row(3, 1, 15), "third row stays");
    EXPECT_EQ(run.State.CursorX, 6);
    EXPECT_EQ(run.State.CursorY, 2);
    EXPECT_EQ(run.State.TextAttr, 14);
}

TEST(OutputImages, LoadScreenImageColoursRowsAndLimits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        int x, y, attr;             // cursor and attribute afterwards
        std::string row1;           // first characters of row 1
    };
    // With count 99, the repeat writes 99 + 1 = 100 'x' cells from column 1. Only the first 80 of
    // them appear on row 1.
    std::vector<std::uint8_t> longRow = {26, 99, 'x'};
    // Thirty row ends take the row past 25. The 'e' lands on row 25 and leaves the cursor at
    // column 2, while row 1 holds only zero cells.
    std::vector<std::uint8_t> manyRows(30, 24);
    manyRows.push_back('e');
    const Case cases[] = {
        {"background keeps foreground, foreground clears blink", {0x1C, 3, 'a', 17, 'b'}, 3, 1, 0x13,
         std::string("ab", 2)},
        {"codes 27 to 31 are ignored", {27, 28, 'q', 31}, 2, 1, 7, "q"},
        // The decoded column runs on to 101; the screen cursor is clamped.
        {"a row longer than 80 cells is cut", longRow, 80, 1, 7,
         std::string(80, 'x')},
        {"rows past the screen end on its last row", manyRows, 2, 25, 7, std::string(1, '\0')},
        {"an operand missing at the end stops the stream", {'a', 26, 3}, 2, 1, 7, "a"},
        {"a lone repeat code", {25}, 1, 1, 7, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        auto run = RunOutput([&](TOutput& s) {
            // Every case decodes into a picture at column 1, row 1, 80 columns wide, on a fresh
            // run.
            s.LoadScreenImage(c.stream.data(), static_cast<std::int32_t>(c.stream.size()), 80, 1, 1);
            return std::string();
        });
        ASSERT_EQ(run.ExitCode, 0) << c.name;
        EXPECT_EQ(run.State.CursorX, c.x) << c.name;
        EXPECT_EQ(run.State.CursorY, c.y) << c.name;
        EXPECT_EQ(run.State.TextAttr, c.attr) << c.name;
        EXPECT_EQ(run.State.Row(1, 1, static_cast<int>(c.row1.size())), c.row1) << c.name;
    }
}

TEST(OutputImages, LoadScreenImageTakesItsPositionArgumentsInOrderX2X1Y1) {
    auto run = RunOutput([](TOutput& s) {
        const std::uint8_t stream[] = {'a', 'b', 'c'};
        s.LoadScreenImage(stream, 3, 12, 10, 1);
        return std::string();
    });
    // The three cells land on screen columns 10 to 12. The cursor, however, goes to picture column
    // 3 + 1 = 4, not to screen column 13.
    EXPECT_EQ(run.State.Row(1, 9, 13), " abc ");
    // The cursor goes to the picture's column after the last cell.
    EXPECT_EQ(Joined(run.Writes), Esc + "[1;10Habc" + Esc + "[1;4H");
}

// ---- In-memory images ---------------------------------------------------------

TEST(OutputImages, InMemoryOperations) {
    // ImageClear fills every one of the 50 x 80 cells with a blank in the current attribute 30.
    // The header gets cursor (1, 1), attribute 7 and the window 1..80 x 1..25.
    auto run = RunOutput([](TOutput& s) {
        std::string out;
        TConsoleImageRec im;
        s.SetTextAttr(30);
        s.ImageClear(im);
        out += ImageBytes(im);
        s.ImageWriteXYStr(im, 1, 1, 7, "ab");
        // Writing at column 80 leaves the image cursor at 80 + 1 = 81 on row 2, with the
        // character's attribute 12.
        s.ImageWriteXYChr(im, 80, 2, 12, 'e');
        out += ImageBytes(im);
        // 256 + 3 becomes column 3 as a byte. The following writes then put 'x' and 'y' in
        // attribute 5 at columns 3 and 4, and 'z' in attribute 6 at column 5, all on row 4.
        s.ImageCursorXY(im, 256 + 3, 4);
        s.ImageTextAttr(im, 9);
        s.ImageWriteStr(im, 5, "xy");
        s.ImageWriteChr(im, 6, 'z');
        // Column 0, row 51 is outside the record, so no cell changes. The image cursor still
        // becomes (0 + 1, 51) = (1, 51).
        s.ImageWriteXYChr(im, 0, 51, 6, '!');  // outside the record: header only
        out += ImageBytes(im);
        TConsoleImageRec copy;
        s.CopyImage(im, copy);
        out += copy == im ? "copied" : "differs";
        return out;
    });
    ASSERT_EQ(run.ExitCode, 0);
    // Extra holds three records back to back, followed by the six bytes of "copied".
    ASSERT_EQ(run.Extra.size(), 3 * sizeof(TConsoleImageRec) + 6);
    const TConsoleImageRec cleared = ImageFrom(run.Extra, 0);
    EXPECT_EQ(cleared.Data[1][1], (TCharInfo{30, ' '}));
    EXPECT_EQ(cleared.Data[50][80], (TCharInfo{30, ' '}));
    EXPECT_EQ((std::vector<int>{cleared.CursorX, cleared.CursorY, cleared.CursorA, cleared.X1,
                                cleared.X2, cleared.Y1, cleared.Y2}),
              (std::vector<int>{1, 1, 7, 1, 80, 1, 25}));
    EXPECT_EQ(run.State.Row(1, 1, 4), "    ") << "the shadow screen is left alone";

    const TConsoleImageRec written = ImageFrom(run.Extra, sizeof(TConsoleImageRec));
    EXPECT_EQ(written.Data[1][1], (TCharInfo{30, ' '}));
    EXPECT_EQ(written.Data[1][2], (TCharInfo{7, 'a'}));
    EXPECT_EQ(written.Data[1][3], (TCharInfo{7, 'b'}));
    EXPECT_EQ(written.Data[2][80], (TCharInfo{12, 'e'}));
    EXPECT_EQ(written.CursorX, 81);
    EXPECT_EQ(written.CursorY, 2);
    EXPECT_EQ(written.CursorA, 12);

    const TConsoleImageRec last = ImageFrom(run.Extra, 2 * sizeof(TConsoleImageRec));
    EXPECT_EQ(last.Data[4][3], (TCharInfo{5, 'x'}));
    EXPECT_EQ(last.Data[4][4], (TCharInfo{5, 'y'}));
    EXPECT_EQ(last.Data[4][5], (TCharInfo{6, 'z'}));
    EXPECT_EQ(last.CursorX, 1);
    EXPECT_EQ(last.CursorY, 51);
    EXPECT_EQ(run.Extra.substr(3 * sizeof(TConsoleImageRec)), "copied");
}

TEST(OutputImages, LinesMoveBetweenImagesAndTheShadowWithoutOutput) {
    auto run = RunOutput([](TOutput& s) {
        TConsoleImageRec im;
        s.ImageClear(im);
        TConsoleLineRec line;
        for (int c = 1; c <= 80; ++c) line[c] = TCharInfo{9, static_cast<std::uint8_t>('0' + c % 10)};
        // Rows 0 and 51 lie outside the image, so those copies change nothing. Row 7 receives the
        // line.
        s.ImageCopyLine(line, im, 7);
        s.ImageCopyLine(line, im, 0);
        s.ImageCopyLine(line, im, 51);
        s.PutScreenLine(im, 7);
        s.PutScreenLine(im, 51);
        s.RawWriteStr("|");
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    // Moving lines between the images and the shadow sends no bytes, so the marker is the only
    // write.
    EXPECT_EQ(run.Writes, (Writes{"|"}));
    // Column c holds the last digit of c, so columns 1 to 12 read "123456789012" in attribute 9.
    EXPECT_EQ(run.State.Row(7, 1, 12), "123456789012");
    EXPECT_EQ(run.State.Buffer[7][1].Attributes, 9);
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 1);
}

}  // namespace
