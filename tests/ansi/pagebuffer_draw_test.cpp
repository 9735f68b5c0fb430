// Drawing the page image: the exact writes that reach the terminal, the
// shadow screen and the tracked cursor, checked in a child process whose
// standard output keeps write boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ansi/xwikiviewer.h"
#include "console/xcrt.h"
#include "support/pty.h"

namespace {

struct DrawState {
    std::uint8_t TextAttr = 0;
    std::uint8_t CursorX = 0;
    std::uint8_t CursorY = 0;
    TConsoleScreenRec Buffer{};

    std::string Row(int y) const {
        std::string s;
        for (int x = 1; x <= 80; ++x) s += static_cast<char>(Buffer[y][x].UnicodeChar);
        return s;
    }
};

struct DrawRun {
    std::vector<std::string> Writes;  // the writes after those of console start-up
    DrawState State;                  // console state when the body returned
    std::string Extra;                // what the body returned
    int ExitCode = -1;
};

const std::string StartupClear = "\x1b[2J\x1b[1;1H";

// Starts the console in a child, loads the stream into a fresh image and runs
// the body on it.
DrawRun RunDraw(const std::string& stream, const std::function<std::string(TMsgBaseAnsi&)>& body) {
    TerminalChild child(
        [&] {
            ConsoleStartup();
            auto img = std::make_unique<TMsgBaseAnsi>(nullptr, false);
            img->ProcessBuf(reinterpret_cast<const std::uint8_t*>(stream.data()),
                            static_cast<std::uint16_t>(stream.size()));
            const std::string extra = body(*img);
            DrawState st;
            st.TextAttr = Screen.TextAttr;
            st.CursorX = Screen.CursorX;
            st.CursorY = Screen.CursorY;
            st.Buffer = Screen.Buffer;
            TerminalChild::Report(std::string(reinterpret_cast<const char*>(&st), sizeof st));
            TerminalChild::Report(extra);
            ConsoleShutdown();
            return 0;
        },
        {TerminalChild::Mode::Packets});
    DrawRun run;
    run.ExitCode = child.ExitCode();
    const std::string& rep = child.Reports();
    if (rep.size() >= sizeof(DrawState)) {
        std::memcpy(&run.State, rep.data(), sizeof(DrawState));
        run.Extra = rep.substr(sizeof(DrawState));
    }
    const auto& m = child.Messages();
    std::size_t first = 0;
    while (first < m.size() && m[first] != StartupClear) ++first;
    if (first < m.size()) run.Writes.assign(m.begin() + static_cast<std::ptrdiff_t>(first) + 1, m.end());
    // The console's end: pending output, then the normal character map.
    const std::string mapBack = "\x1b(B";
    if (!run.Writes.empty() && run.Writes.back().ends_with(mapBack)) {
        run.Writes.back().resize(run.Writes.back().size() - mapBack.size());
        if (run.Writes.back().empty()) run.Writes.pop_back();
    }
    return run;
}

std::string Pad(std::string s) {
    s.resize(80, ' ');
    return s;
}

}  // namespace

// The row is one write: the cursor move, each cell with its colour change if
// any, the carriage return. Never-written cells and byte 255 show as blanks
// in their attribute.
TEST(PageImageDraw, WriteLineSendsTheRowInOneWriteWithColourChangesOnly) {
    DrawRun run = RunDraw("|04ab\x1b[44mc\xff", [](TMsgBaseAnsi& img) {
        img.WriteLine(3, 1, true);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<std::string> expected = {"\x1b[3;1H" "\x1b[31ma" "b" "\x1b[0;31;44mc" " " "\x1b[0;30m " +
                                               std::string(74, ' ') + "\r"};
    EXPECT_EQ(run.Writes, expected);
    EXPECT_EQ(run.State.Row(3), Pad("abc"));
    EXPECT_EQ(run.State.Buffer[3][1].Attributes, 4);
    EXPECT_EQ(run.State.Buffer[3][4].Attributes, 20);
    EXPECT_EQ(run.State.Buffer[3][5].Attributes, 0);
    EXPECT_EQ(run.State.Buffer[3][79].Attributes, 0);
    EXPECT_EQ(run.State.Buffer[3][80].Attributes, 7);  // column 80 is never drawn
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 3);
    EXPECT_EQ(run.State.TextAttr, 0);
}

TEST(PageImageDraw, WriteLinePastImageDoesNothing) {
    DrawRun run = RunDraw("one", [](TMsgBaseAnsi& img) {
        img.WriteLine(3, 2, true);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Writes.empty());
    EXPECT_EQ(run.State.CursorY, 1);
}

// Lines of the image, then rows past it as 79 blanks and a line end in the
// attribute left by the last cell drawn: the page goes out in one write
// here, as the output buffer holds it all.
TEST(PageImageDraw, DrawPageDrawsLinesThenBlankRows) {
    DrawRun run = RunDraw("x\ny", [](TMsgBaseAnsi& img) {
        img.DrawPage(1, 3, 1);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<std::string> expected = {
        "\x1b[1;1H\x1b[1;1Hx\x1b[30m" + std::string(78, ' ') + "\r" +
        "\x1b[2;1H\x1b[2;1H\x1b[0my\x1b[30m" + std::string(78, ' ') + "\r" +
        "\x1b[3;1H" + std::string(79, ' ') + "\r\n"};
    EXPECT_EQ(run.Writes, expected);
    EXPECT_EQ(run.State.Row(1), Pad("x"));
    EXPECT_EQ(run.State.Row(2), Pad("y"));
    EXPECT_EQ(run.State.Buffer[3][1].Attributes, 0);
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 4);
}

TEST(PageImageDraw, DrawPageBeyondImageFillsRowsInCallersAttribute) {
    DrawRun run = RunDraw("only", [](TMsgBaseAnsi& img) {
        Screen.SetTextAttr(31);
        img.DrawPage(1, 2, 5);
        img.DrawPage(3, 2, 1);  // no rows at all: only the final flush
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<std::string> expected = {"\x1b[1;44m\x1b[1;1H" + std::string(79, ' ') + "\r\n" +
                                               "\x1b[2;1H" + std::string(79, ' ') + "\r\n"};
    EXPECT_EQ(run.Writes, expected);
    for (int row = 1; row <= 2; ++row) {
        EXPECT_EQ(run.State.Row(row), std::string(80, ' '));
        EXPECT_EQ(run.State.Buffer[row][79].Attributes, 31);
    }
    EXPECT_EQ(run.State.CursorY, 3);
}

// DrawLine goes to the output buffer only: 80 cells, no line end, one write
// when flushed, and neither the shadow screen nor the cursor follows.
TEST(PageImageDraw, DrawLineBuffersAWholeLine) {
    DrawRun run = RunDraw("ab\n\x1b[1;31mcd", [](TMsgBaseAnsi& img) {
        img.DrawLine(2, 1, false);
        img.DrawLine(4, 2, false);
        img.DrawLine(5, 3, true);  // past the image: attribute 7 and erase to line end
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::string line1 = "\x1b[2;1H" "ab" "\x1b[30m" + std::string(78, ' ');
    const std::string line2 = "\x1b[4;1H" "\x1b[0;1;31m" "cd" "\x1b[0;30m" + std::string(78, ' ');
    const std::string past = "\x1b[5;1H" "\x1b[0m" "\x1b[K";
    ASSERT_EQ(run.Writes.size(), 1u);
    EXPECT_EQ(run.Writes[0], line1 + line2 + past);
    EXPECT_EQ(run.State.Row(2), std::string(80, ' '));
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 1);
    EXPECT_EQ(run.State.TextAttr, 7);
}

TEST(PageImageDraw, AnsiGotoXYFillsInTrackedCursor) {
    DrawRun run = RunDraw("", [](TMsgBaseAnsi&) {
        GotoXY(7, 3);
        return AnsiGotoXY(0, 0).str() + "|" + AnsiGotoXY(12, 0).str() + "|" + AnsiGotoXY(0, 9).str() +
               "|" + AnsiGotoXY(80, 25).str();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, "\x1b[3;7H|\x1b[3;12H|\x1b[9;7H|\x1b[25;80H");
}

TEST(PageImageDraw, PrintAllWritesEveryLineWithLineEnds) {
    DrawRun run = RunDraw("|14first\n|02second", [](TMsgBaseAnsi& img) {
        img.PrintAll();
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    std::string all;
    for (const auto& w : run.Writes) all += w;
    const std::string expected = "\x1b[1;33mfirst" "\x1b[0;30m" + std::string(74, ' ') + "\r\n" +
                                 "\x1b[0;32msecond" "\x1b[0;30m" + std::string(73, ' ') + "\r\n";
    EXPECT_EQ(all, expected);
    EXPECT_EQ(run.State.Row(1), Pad("first"));
    EXPECT_EQ(run.State.Row(2), Pad("second"));
    EXPECT_EQ(run.State.Buffer[1][1].Attributes, 14);
    EXPECT_EQ(run.State.Buffer[2][1].Attributes, 2);
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 3);
}

// ---- Control bytes --------------------------------------------------------

namespace {

// Bytes drawn as blanks: never-written cells, 255, the bytes that the Linux
// console always acts on as controls, ENQ (some terminals answer it) and DEL.
bool Blanked(unsigned char b) {
    return b == 0 || b == 5 || (b >= 7 && b <= 15) || b == 24 || b == 26 || b == 27 || b == 127 || b == 155 ||
           b == 255;
}

// PC glyphs on the Linux console that other terminals take as controls.
bool GlyphControl(unsigned char b) { return b < 32 && !Blanked(b); }

// A cell as the drawing routines send it at a column before the last: a
// glyph control goes over a blank (blank, backspace, the byte, the cursor to
// the next column).
std::string SentCell(unsigned char b, int column) {
    if (Blanked(b)) return " ";
    if (GlyphControl(b)) return " \b" + std::string(1, static_cast<char>(b)) + "\x1b[" + std::to_string(column + 1) + "G";
    return std::string(1, static_cast<char>(b));
}

}  // namespace

// Every byte value in a cell of its own, through each drawing routine: the
// terminal gets each byte as SentCell says, the shadow screen keeps what the
// console shows (the glyphs included), and the image keeps every byte.
TEST(PageImageDraw, ControlBytesAreDrawnAsBlanksOrOverBlanksAndKeptInTheImage) {
    std::string sent[4], shown[4], stored[4];
    for (int b = 0; b < 256; ++b) {
        const unsigned char c = static_cast<unsigned char>(b);
        stored[b / 64] += static_cast<char>(c);
        sent[b / 64] += SentCell(c, 1 + b % 64);
        shown[b / 64] += Blanked(c) ? ' ' : static_cast<char>(c);
    }
    DrawRun run = RunDraw("", [](TMsgBaseAnsi& img) {
        for (int b = 0; b < 256; ++b) img.Data[1 + b / 64][1 + b % 64] = RecMessageCell{static_cast<std::uint8_t>(b), 7};
        img.Lines = 4;
        std::string text;
        for (std::uint16_t line = 1; line <= 4; ++line) text += img.GetLineText(line).str().substr(0, 64);
        img.DrawPage(1, 4, 1);
        img.DrawLine(6, 1, true);
        img.PrintAll();  // over rows 4 to 7
        return text;
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, stored[0] + stored[1] + stored[2] + stored[3]);

    // A never-written cell past column 64 is drawn as a blank in attribute 0.
    const std::string tail = "\x1b[30m" + std::string(15, ' ');
    std::string page;
    for (int row = 1; row <= 4; ++row) {
        const std::string at = "\x1b[" + std::to_string(row) + ";1H";
        page += at + at + (row > 1 ? "\x1b[0m" : "") + sent[row - 1] + tail + "\r";
    }
    const std::string line = "\x1b[6;1H\x1b[0m" + sent[0] + "\x1b[30m" + std::string(16, ' ');
    std::string all;
    for (int row = 1; row <= 4; ++row) all += "\x1b[0m" + sent[row - 1] + tail + "\r\n";
    std::string output;
    for (const auto& w : run.Writes) output += w;
    EXPECT_EQ(output, page + line + all);
    for (int row = 1; row <= 7; ++row)
        EXPECT_EQ(run.State.Row(row), Pad(shown[row <= 3 ? row - 1 : row - 4])) << "shadow row " << row;
}

// A glyph control in the last column: DrawLine draws all 80 columns, and
// PrintAll started at column 2 puts the first line's column 79 there (the
// wrap takes the second line to column 1).
TEST(PageImageDraw, AGlyphControlInTheLastColumnIsABlank) {
    // 80 cells a line: the second line starts where the first wraps.
    const std::string glyphs = std::string(78, 'a') + "\x10\x1f" + std::string(78, 'b') + "\x10\x1f";
    DrawRun run = RunDraw(glyphs, [](TMsgBaseAnsi& img) {
        img.DrawLine(1, 1, true);
        GotoXY(2, 3);
        img.PrintAll();
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::string drawLine = "\x1b[1;1H" + std::string(78, 'a') + " \b\x10\x1b[80G" + " ";
    const std::string printAll =
        "\x1b[3;2H" + std::string(78, 'a') + " \r\n" + std::string(78, 'b') + " \b\x10\x1b[80G\r\n";
    std::string output;
    for (const auto& w : run.Writes) output += w;
    EXPECT_EQ(output, drawLine + printAll);
    EXPECT_EQ(run.State.Row(3), " " + std::string(78, 'a') + " ");
    EXPECT_EQ(run.State.Row(5), std::string(78, 'b') + "\x10 ");
}

// ---- Rows handed over whole, against the routines that wrote each cell ----

namespace {

// The drawing routines as they were when every cell was handed to the
// terminal by Write of its own (with today's drawn bytes and glyphs over
// blanks): the reference for the bytes, their order, the shadow screen and
// the cursor.
namespace reference {

ShortStr OneChar(std::uint8_t ch) {
    ShortStr s;
    s += ch;
    return s;
}

// A glyph control goes over a blank, the shadow keeping the glyph.
void WriteCell(const RecMessageCell& cell) {
    Screen.SetTextAttr(cell.Attr);
    const std::uint8_t drawn = DrawnChar(cell.Ch);
    const std::uint8_t x = WhereX(), y = WhereY();
    if (drawn >= 32) {
        Write(OneChar(drawn));
    } else {
        Write(OneChar(' '));
        if (x == 80) return;
        BufAddStr(ShortStr(std::string("\b") + static_cast<char>(drawn) + "\x1b[" + std::to_string(x + 1) + "G"));
        SetCharAt(drawn, x, y);
    }
}

void WriteLine(const TMsgBaseAnsi& img, std::uint16_t row, std::uint16_t line, bool flush) {
    if (line < 1 || line > img.Lines) return;
    GotoXY(1, static_cast<std::uint8_t>(row));
    for (std::uint8_t col = 1; col <= 79; ++col) WriteCell(img.Data[line][col]);
    Write(OneChar('\r'));
    if (flush) BufFlush();
}

void DrawPage(const TMsgBaseAnsi& img, std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstLine) {
    std::uint32_t line = firstLine;
    for (std::uint32_t row = firstRow; row <= lastRow; ++row, ++line) {
        GotoXY(1, static_cast<std::uint8_t>(row));
        if (line >= 1 && line <= img.Lines)
            WriteLine(img, static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(line), true);
        else
            WriteLn(StrRep(' ', 79));
    }
    BufFlush();
}

void PrintAll(const TMsgBaseAnsi& img) {
    for (std::uint32_t line = 1; line <= img.Lines; ++line) {
        for (std::uint8_t col = 1; col <= 79; ++col) WriteCell(img.Data[line][col]);
        WriteLn();
    }
}

}  // namespace reference

// The three drawing routines, either the image's own or the reference's.
struct Drawer {
    std::function<void(TMsgBaseAnsi&, std::uint16_t, std::uint16_t, std::uint16_t)> drawPage;
    std::function<void(TMsgBaseAnsi&, std::uint16_t, std::uint16_t, bool)> writeLine;
    std::function<void(TMsgBaseAnsi&)> printAll;
};

const Drawer kBatched{
    [](TMsgBaseAnsi& i, std::uint16_t first, std::uint16_t last, std::uint16_t line) { i.DrawPage(first, last, line); },
    [](TMsgBaseAnsi& i, std::uint16_t row, std::uint16_t line, bool flush) { i.WriteLine(row, line, flush); },
    [](TMsgBaseAnsi& i) { i.PrintAll(); },
};

const Drawer kReference{reference::DrawPage, reference::WriteLine, reference::PrintAll};

// One drawing, stated once and done with either drawer, from the attribute
// and cursor position that the test sets first.
struct Drawing {
    const char* name;
    std::function<void(const Drawer&, TMsgBaseAnsi&)> draw;
    std::size_t rows;  // rows drawn, for the bound on the number of writes
    std::size_t pages = 0;  // DrawPage calls: each ends with one write at most
};

// Text, colour changes of every kind, pipe codes, tabs, skipped (never
// written) cells, erased line ends, cursor moves and control bytes, at
// random but the same every run.
std::string RandomDocument(unsigned seed, int lines) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int sgr[] = {0, 1, 5, 7, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    std::string doc;
    for (int line = 0; line < lines; ++line) {
        const int units = 5 + pick(60);
        for (int u = 0; u < units; ++u) {
            switch (pick(10)) {
                case 0: {
                    doc += "\x1b[";
                    for (int k = pick(4); k >= 0; --k) doc += std::to_string(sgr[pick(20)]) + (k ? ";" : "");
                    doc += 'm';
                    break;
                }
                case 1: doc += "|" + std::to_string(10 + pick(14)); break;
                case 2: doc += "\x1b[" + std::to_string(1 + pick(6)) + "C"; break;
                case 3: doc += pick(4) == 0 ? "\t" : "\x1b[K"; break;
                case 4: doc += static_cast<char>(1 + pick(31)); break;
                case 5: doc += static_cast<char>(128 + pick(128)); break;
                default: doc += static_cast<char>('a' + pick(26)); break;
            }
        }
        doc += pick(8) == 0 ? "\r" : "\n";
    }
    return doc;
}

// A row whose every cell needs a colour sequence of the longest kind: more
// than 1024 bytes for one row.
std::string LongestSequences(int lines) {
    std::string doc;
    for (int line = 0; line < lines; ++line) {
        for (int col = 0; col < 80; ++col)
            doc += col % 2 ? "\x1b[0;1;31;42;5mx" : "\x1b[0;1;33;44;5my";
        doc += "\n";
    }
    return doc;
}

struct Document {
    const char* name;
    std::string stream;
};

std::vector<Document> Documents() {
    return {
        {"random colours", RandomDocument(1, 60)},
        {"random colours, other seed", RandomDocument(2, 30)},
        {"longest colour sequences", LongestSequences(30)},
        {"never-written cells", "\x1b[5Ca\x1b[70Cb\n\n\x1b[3;40H|14c\x1b[20Cd"},
        {"short image", "one\n|02two"},
        {"empty image", ""},
        {"control bytes", "|\x1b[5n|\x1b(0a\x9b" "b\x0e\x0f\x07\x08\x0b\x18\x03\x1e\n\x1b[1;31m|\x1b[c\n"},
    };
}

std::vector<Drawing> Drawings() {
    using img_t = TMsgBaseAnsi&;
    auto at = [](int line) { return static_cast<std::uint16_t>(line); };
    return {
        {"page from the top", [](const Drawer& d, img_t i) { d.drawPage(i, 1, 24, 1); }, 24, 1},
        {"page from the middle", [=](const Drawer& d, img_t i) { d.drawPage(i, 1, 24, at(i.Lines / 2 + 1)); }, 24, 1},
        {"page reaching past the last line",
         [=](const Drawer& d, img_t i) { d.drawPage(i, 1, 24, at(std::max(1, i.Lines - 3))); }, 24, 1},
        {"page past the image", [=](const Drawer& d, img_t i) { d.drawPage(i, 1, 24, at(i.Lines + 5)); }, 24, 1},
        {"some rows, twice",
         [](const Drawer& d, img_t i) {
             d.drawPage(i, 5, 9, 2);
             d.drawPage(i, 20, 25, 1);
         },
         11, 2},
        {"lines with and without flushing",
         [](const Drawer& d, img_t i) {
             d.writeLine(i, 3, 1, false);
             d.writeLine(i, 4, 2, false);
             d.writeLine(i, 25, 1, true);
         },
         3},
        {"everything at the cursor", [](const Drawer& d, img_t i) { d.printAll(i); }, 0},
    };
}

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
}

}  // namespace

// The same bytes in the same order, the same shadow screen, cursor and
// attribute as the cell-by-cell routines; only fewer writes, none over 1024
// bytes: a page goes out in full buffers and the rest at its end, lines
// drawn alone in at most two per row (the row's own and one of a full
// buffer).
TEST(PageImageDraw, RowsHandedOverWholeSendWhatTheCellByCellRoutinesSent) {
    for (const Document& doc : Documents()) {
        for (const Drawing& d : Drawings()) {
            SCOPED_TRACE(std::string(doc.name) + ", " + d.name);
            auto runWith = [&](const Drawer& drawer) {
                return RunDraw(doc.stream, [&](TMsgBaseAnsi& img) {
                    Screen.SetTextAttr(31);
                    GotoXY(9, 7);
                    d.draw(drawer, img);
                    return std::string();
                });
            };
            const DrawRun batched = runWith(kBatched);
            const DrawRun reference = runWith(kReference);
            ASSERT_EQ(batched.ExitCode, 0);
            ASSERT_EQ(reference.ExitCode, 0);
            ASSERT_FALSE(reference.Writes.empty());
            EXPECT_EQ(Joined(batched.Writes), Joined(reference.Writes));
            EXPECT_EQ(std::memcmp(&batched.State.Buffer, &reference.State.Buffer, sizeof(TConsoleScreenRec)), 0)
                << "the shadow screens differ";
            EXPECT_EQ(batched.State.CursorX, reference.State.CursorX);
            EXPECT_EQ(batched.State.CursorY, reference.State.CursorY);
            EXPECT_EQ(batched.State.TextAttr, reference.State.TextAttr);
            for (const std::string& w : batched.Writes) EXPECT_LE(w.size(), 1024u);
            // The start's colour change and cursor move come first, in one write.
            const std::size_t full = Joined(reference.Writes).size() / 1024;
            const std::size_t allowed = 1 + (d.pages > 0 ? full + d.pages : d.rows > 0 ? 2 * d.rows : full + 1);
            EXPECT_LE(batched.Writes.size(), allowed);
        }
    }
}
