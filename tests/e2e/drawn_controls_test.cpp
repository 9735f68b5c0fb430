// Bytes of a document that the terminal would act on as controls (an escape
// byte let through after a "|", a raw CSI, cursor moves, character-set
// switches) are drawn as blanks: no sequence hidden in a document reaches
// the terminal, so it cannot answer with bytes that the pager reads as keys,
// leave a scroll region or line-drawing characters behind, or move the rows.
// PC glyphs that terminals other than the Linux console take as controls
// keep their rows in place.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

struct Hostile {
    const char* name;
    std::string doc;                // the document's text
    std::vector<std::string> rows;  // the page rows it shows
    std::string hidden;             // bytes of the document that must not reach the terminal
};

const Hostile kHostile[] = {
    {"device attributes query", "first\nsecond |\x1b[c line\nthird\n",
     {"first", "second | [c line", "third"}, "\x1b[c"},
    {"status report request", "report |\x1b[5n here\nnext\n", {"report | [5n here", "next"}, "\x1b[5n"},
    {"scroll region", "region |\x1b[3;6r set\nnext\n", {"region | [3;6r set", "next"}, "\x1b[3;6r"},
    {"line-drawing character set", "drawing |\x1b(0 qqq\nnext\n", {"drawing | (0 qqq", "next"}, "\x1b(0"},
    {"bar at a line end", "abc |\nsecond line\nthird\n", {"abc", "|second line", "third"}, "|\n"},
    // CSI, shift out, backspace, vertical tab, bell and cancel, stored as
    // they are, each drawn as one blank.
    {"raw control bytes", "a\x9b" "2Jb\x0e" "c\x08" "d\x0b" "e\x07" "f\x18" "g\nnext\n",
     {"a 2Jb c d e f g", "next"}, "\x9b"},
};

// Space blanks the screen until a key, then the page comes back: the pager
// still takes keys after drawing the document.
void ExpectAnswersKeys(Velmar& v, const std::string& page) {
    v.Key(key::Space);
    EXPECT_EQ(v.ScreenWhen(BlankScreen()), BlankScreen());
    v.Key("x");
    EXPECT_EQ(v.ScreenWhen(page), page);
}

void ExpectNothingHiddenSent(const Velmar& v, const Hostile& h) {
    EXPECT_EQ(v.Output().find(h.hidden), std::string::npos) << "the document's bytes reached the terminal";
    // The program's own line ends are CR LF; a lone line feed is the document's.
    for (std::size_t at = v.Output().find('\n'); at != std::string::npos; at = v.Output().find('\n', at + 1))
        ASSERT_TRUE(at > 0 && v.Output()[at - 1] == '\r') << "a line feed of the document at output byte " << at;
}

TEST(DrawnControls, ADocumentAtTheTopDrawsItsControlBytesAsBlanks) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", h.doc);
        Velmar v(dir, {"doc.txt"});
        ASSERT_TRUE(v.WaitForPage());
        const int lines = static_cast<int>(h.rows.size());
        const std::string page = PageScreen(h.rows, 1, StatusAt("doc.txt", 1, lines));
        EXPECT_EQ(v.ScreenWhen(page), page);
        ExpectAnswersKeys(v, page);
        ExpectNothingHiddenSent(v, h);
        v.Quit();
    }
}

TEST(DrawnControls, ALinkedDocumentDrawsItsControlBytesAsBlanks) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", "[[inner.txt|Inner]] here\nSecond\n");
        dir.Write("inner.txt", h.doc);
        Velmar v(dir, {"doc.txt"});
        ASSERT_TRUE(v.WaitForPage());
        const std::string outer = PageScreen({"Inner here", "Second"}, 1, StatusAt("Link: inner.txt", 1, 2));
        EXPECT_EQ(v.ScreenWhen(outer), outer);

        v.Key(key::Enter);
        const int lines = static_cast<int>(h.rows.size());
        const std::string inner = PageScreen(h.rows, 1, StatusAt("inner.txt", 1, lines));
        EXPECT_EQ(v.ScreenWhen(inner), inner);
        ExpectAnswersKeys(v, inner);

        v.Key(key::Esc);
        EXPECT_EQ(v.ScreenWhen(outer), outer);
        ExpectNothingHiddenSent(v, h);
        v.Quit();
    }
}

// The percent bar's characters follow the page's rule: a line feed as the
// reached character would scroll the page away, a CSI would start a sequence.
TEST(DrawnControls, ControlBytesAsBarCharactersAreDrawnAsBlanks) {
    RunDir dir;
    dir.Write("velmar.ini",
              "[statusbar]\nattribute=31\n[progressbar]\nlength=25\nlochar=155\nlocolor=|07\nhichar=10\nhicolor=|15\n");
    const std::string doc = NumberedLines(48);
    dir.Write("doc.txt", doc);
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    Status status = StatusAt("doc.txt", 1, 48);
    status.hi = ' ';
    status.lo = ' ';
    const std::string page = PageScreen(LinesOf(doc), 1, status);
    EXPECT_EQ(v.ScreenWhen(page), page);
    v.Key(key::End);
    Status atEnd = StatusAt("doc.txt", 25, 48);
    atEnd.hi = ' ';
    atEnd.lo = ' ';
    const std::string end = PageScreen(LinesOf(doc), 25, atEnd);
    EXPECT_EQ(v.ScreenWhen(end), end);
    EXPECT_EQ(v.Output().find('\x9b'), std::string::npos);
    v.Quit();
}

// ---- PC glyphs that other terminals take as controls ----------------------

// Rows with the PC glyph bytes 1 to 4, 6, 16 to 23, 25 and 28 to 31, which
// this terminal (like every one but the Linux console) takes as controls
// that print nothing, and ENQ and DEL, which are drawn as blanks. Each shows
// its text in its own columns, a blank for each of those bytes.
struct GlyphRow {
    std::string line;   // as written in the document
    std::string shown;  // as this terminal shows it
};

const GlyphRow kGlyphRows[] = {
    {"\x01\x02\x03\x04\x06 at the start", "      at the start"},
    {"in the \x10\x11\x12\x13 middle \x14\x15\x16\x17 of a row", "in the      middle      of a row"},
    {std::string(75, 'e') + "\x1c\x1d\x1e\x1f", std::string(75, 'e')},
    {"|14yellow \x17\x19|15white \x1f\x1e|07grey", "yellow   white   grey"},
    {"alone \x19 and \x03", "alone   and"},
    {"enquiry \x05 and delete \x7f", "enquiry   and delete"},
};

// Appends 24 lines of glyph rows to a document and what each shows.
void AddGlyphRows(std::string& doc, std::vector<std::string>& shown) {
    for (int n = 0; n < 24; ++n) {
        const GlyphRow& row = kGlyphRows[n % std::size(kGlyphRows)];
        doc += row.line + "\n";
        shown.push_back(row.shown);
    }
}

TEST(DrawnControls, RowsWithPcGlyphsStayInTheirColumns) {
    RunDir dir;
    dir.WriteIni();
    // A first page of full rows, whose last cells a shifted row would leave.
    std::string doc;
    std::vector<std::string> shown;
    for (int n = 1; n <= 24; ++n) {
        shown.push_back(std::string(79, static_cast<char>('A' + n)));
        doc += shown.back() + "\n";
    }
    AddGlyphRows(doc, shown);
    dir.Write("doc.txt", doc);
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    const std::string first = PageScreen(shown, 1, StatusAt("doc.txt", 1, 48));
    EXPECT_EQ(v.ScreenWhen(first), first);

    v.Key(key::PgDn);
    const std::string second = PageScreen(shown, 25, StatusAt("doc.txt", 25, 48));
    EXPECT_EQ(v.ScreenWhen(second), second);
    v.Key(key::Up);  // each row drawn over a row of glyphs one line up
    const std::string between = PageScreen(shown, 24, StatusAt("doc.txt", 24, 48));
    EXPECT_EQ(v.ScreenWhen(between), between);
    v.Key(key::Home);
    EXPECT_EQ(v.ScreenWhen(first), first);

    for (const char never : {'\x05', '\x7f'})
        EXPECT_EQ(v.Output().find(never), std::string::npos) << "byte " << int(never) << " reached the terminal";
    v.Quit();
}

// The help screen and the download command draw the saved screen back: each
// row of glyphs comes back whole, over the help text and the cleared screen,
// without the bar (it is not part of the saved screen).
TEST(DrawnControls, RowsWithPcGlyphsComeBackWholeAfterTheHelpScreenAndTheDownload) {
    const std::string helpRow(79, 'h');
    for (const std::string& command : {key::CtrlZ, key::CtrlD}) {
        SCOPED_TRACE(command == key::CtrlZ ? "help screen" : "download");
        RunDir dir;
        std::string help;
        for (int n = 0; n < 24; ++n) help += helpRow + "\r\n";
        dir.Write("help.ans", help);
        // No download command: the screen is saved, cleared and drawn back.
        dir.WriteIni(Settings("25", dir.File("help.ans"), ""));
        std::string doc;
        std::vector<std::string> shown;
        AddGlyphRows(doc, shown);
        dir.Write("doc.txt", doc);
        Velmar v(dir, {"doc.txt"});
        ASSERT_TRUE(v.WaitForPage());
        const std::string page = PageScreen(shown, 1, StatusAt("doc.txt", 1, 24));
        ASSERT_EQ(v.ScreenWhen(page), page);

        std::size_t mark = v.Mark();
        v.Key(command);
        if (command == key::CtrlZ) {
            ASSERT_TRUE(v.WaitRow(24, helpRow));
            mark = v.Mark();
            v.Key("x");
        }
        Status noBar = StatusAt("doc.txt", 1, 24);
        noBar.bar = false;
        const std::string restored = PageScreen(shown, 1, noBar);
        EXPECT_EQ(v.ScreenWhen(restored), restored);
        // Drawn back as the page drew them, for the console that shows them.
        EXPECT_NE(v.Output().find(" \b\x01\x1b[2G \b\x02\x1b[3G", mark), std::string::npos);
        v.Quit();
    }
}

// Glyph bytes as bar characters are drawn as the page's cells are: the bar
// keeps its 25 cells and its "]" stays in column 78.
TEST(DrawnControls, PcGlyphsAsBarCharactersKeepTheBarsCells) {
    RunDir dir;
    dir.Write("velmar.ini",
              "[statusbar]\nattribute=31\n[progressbar]\nlength=25\nlochar=2\nlocolor=|07\nhichar=16\nhicolor=|15\n");
    const std::string doc = NumberedLines(48);
    dir.Write("doc.txt", doc);
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    Status status = StatusAt("doc.txt", 1, 48);  // 12 of 25 cells reached
    status.hi = ' ';
    status.lo = ' ';
    const std::string page = PageScreen(LinesOf(doc), 1, status);
    EXPECT_EQ(v.ScreenWhen(page), page);
    EXPECT_EQ(v.At(78, 25).ch, ']');
    // The first reached cell (column 53) and the last one not reached (77).
    EXPECT_NE(v.Output().find(" \b\x10\x1b[54G"), std::string::npos);
    EXPECT_NE(v.Output().find(" \b\x02\x1b[78G"), std::string::npos);

    const std::size_t mark = v.Mark();
    v.Key(key::End);
    Status atEnd = StatusAt("doc.txt", 25, 48);
    atEnd.hi = ' ';
    atEnd.lo = ' ';
    const std::string end = PageScreen(LinesOf(doc), 25, atEnd);
    EXPECT_EQ(v.ScreenWhen(end), end);
    EXPECT_NE(v.Output().find(" \b\x10\x1b[78G", mark), std::string::npos);
    v.Quit();
}

}  // namespace
}  // namespace e2e
