// The page and the status line: what a converted document looks like on
// screen, the scroll limits of every movement key, the percentage and the
// percent bar, the file name on the status line, and the Space key.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "harness.h"

namespace e2e {
namespace {

// "d<n>.txt", built by appending: GCC 12 at -O3 misreads a literal plus a
// string as overlapping copies (-Wrestrict).
std::string NumberedName(int n) {
    std::string name = "d";
    name += std::to_string(n);
    name += ".txt";
    return name;
}

// A run directory with the test tag table and settings and a numbered
// document "d<n>.txt" of n lines.
struct NumberedDoc {
    explicit NumberedDoc(int n, const std::string& barLength = "25") : lines(n), name(NumberedName(n)) {
        dir.WriteIni(Settings(barLength));
        dir.Write(name, NumberedLines(n));
        shown = LinesOf(NumberedLines(n));
    }
    std::string Page(int top) const { return PageScreen(shown, top, StatusAt(name, top, lines)); }
    int lines;
    std::string name;
    RunDir dir;
    std::vector<std::string> shown;
};

// Puts the page at line top through the go-to-line prompt.
void GoTo(Velmar& v, int top) { v.Key(key::CtrlJ + std::to_string(top) + "\r"); }

TEST(Page, ATaggedDocumentIsConvertedAndShownInItsColours) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("show.txt",
              "<t>Guide</t>\n"
              "Some <b>bold</b> text\n"
              "Note here((a note))\n"
              "[[sub:child.txt|Child]] link\n"
              "ab|TBc\n");
    Velmar v(dir, {"show.txt"});
    ASSERT_TRUE(v.WaitForPage());
    const std::string title = "\x1b[1;33mGuide\x1b[0;37m";
    EXPECT_EQ(dir.Read("show.txt.ans"), std::string(36, ' ') + title + std::string(37, ' ') + "\n" +
                                            "Some \x1b[1;37mbold\x1b[0;37m text\n"
                                            "Note here\x1b[1;36m1\x1b[0;37m\n"
                                            "\x1b[1;32mChild\x1b[0;37m link\n"
                                            "ab c\n"
                                            "\n"
                                            "1) |11a note|07\n");
    const std::vector<std::string> shown = {std::string(36, ' ') + "Guide", "Some bold text", "Note here1",
                                            "Child link", "ab c", "", "1) a note"};
    EXPECT_EQ(v.ScreenWhen(PageScreen(shown, 1, StatusAt("show.txt", 1, 7))),
              PageScreen(shown, 1, StatusAt("show.txt", 1, 7)));
    const struct {
        int x, y;
        Cell cell;
    } cells[] = {
        {37, 1, {'G', 0x0E}}, {1, 2, {'S', 0x07}}, {6, 2, {'b', 0x0F}}, {11, 2, {'t', 0x07}},
        {20, 2, {' ', 0x00}},  // never written: black on black
        {10, 3, {'1', 0x0B}}, {1, 4, {'C', 0x0A}}, {7, 4, {'l', 0x07}}, {4, 7, {'a', 0x0B}},
        {1, 25, {'s', 0x1F}}, {48, 25, {'1', 0x1F}}, {52, 25, {'[', 0x1F}}, {53, 25, {'#', 0x1F}},
        {78, 25, {']', 0x1F}},
        {80, 25, {' ', 0x07}},  // the status line never writes column 80: the terminal's own blank
    };
    for (const auto& c : cells) EXPECT_EQ(v.At(c.x, c.y), c.cell) << c.x << "," << c.y;
    v.Quit();
}

TEST(Page, AnEmptyDocumentShowsOneBlankLineAndAFullBar) {
    RunDir dir;
    dir.Write("velmar.ini", Settings());
    dir.Write("empty.txt", "");
    Velmar v(dir, {"empty.txt"});
    ASSERT_TRUE(v.WaitForPage());
    EXPECT_EQ(dir.Read("empty.txt.ans"), "");
    EXPECT_EQ(v.ScreenWhen(PageScreen({}, 1, StatusAt("empty.txt", 1, 1))),
              PageScreen({}, 1, StatusAt("empty.txt", 1, 1)));
    v.Quit();
}

// ---- Loading -------------------------------------------------------------------

// Loading ends when the page image says so: at a byte 26, or when its 5000
// lines are full. Both documents go on well past the first 4096-byte block.
TEST(Loading, StopsAtByte26AndAtAFullPageImage) {
    struct Case {
        const char* name;
        std::string text;
        std::string key;  // sent once the page is up; "" for none
        std::vector<std::string> shown;
        int top, lines;
    };
    const std::string full = NumberedLines(5000, 1, "Line %04d");
    const Case cases[] = {
        {"byte 26", "Top\x1a\n" + NumberedLines(1000, 1, "Line %04d"), "", {"Top"}, 1, 1},
        {"6000 lines", full + NumberedLines(1000, 5001, "Line %04d"), key::End, LinesOf(full), 4977, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.Write("velmar.ini", Settings());
        dir.Write("d.txt", c.text);
        Velmar v(dir, {"d.txt"});
        ASSERT_TRUE(v.WaitForPage());
        if (!c.key.empty()) v.Key(c.key);
        const std::string page = PageScreen(c.shown, c.top, StatusAt("d.txt", c.top, c.lines));
        EXPECT_EQ(v.ScreenWhen(page), page);
        v.Quit();
    }
}

// The tab index and the link list keep only lines that the page image
// holds: a heading on line 5500 of 6000 and a link on line 5600 have no line
// to show, so Tab keeps to the heading on line 10 and "]" to the link on
// line 20.
TEST(Loading, TabAndLinkEntriesPastThePageImageAreDropped) {
    std::vector<std::string> shown = LinesOf(NumberedLines(5000, 1, "Line %04d"));
    const std::map<int, std::string> special = {{10, "<m>Heading ten</m>"},
                                                {20, "[[near.txt|Near]]"},
                                                {5500, "<m>Heading far</m>"},
                                                {5600, "[[far.txt|Far]]"}};
    std::string text;
    for (int i = 1; i <= 6000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "Line %04d", i);
        const auto it = special.find(i);
        text += it != special.end() ? it->second : line;
        text += "\n";
    }
    shown[9] = "Heading ten";
    shown[19] = "Near";
    RunDir dir;
    dir.WriteIni();
    dir.Write("d.txt", text);
    Velmar v(dir, {"d.txt"});
    ASSERT_TRUE(v.WaitForPage());
    const struct {
        std::string keys;
        int top;
        const char* left;
    } steps[] = {
        {key::Tab, 10, "d.txt"}, {key::Tab, 10, "d.txt"}, {key::Tab, 10, "d.txt"},
        {"]", 20, "Link: near.txt"}, {"]", 20, "Link: near.txt"}, {"]", 20, "Link: near.txt"},
        {key::Down, 21, "d.txt"},  // every key before has been taken by now
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys.substr(s.keys[0] == 27));
        v.Key(s.keys);
        const std::string page = PageScreen(shown, s.top, StatusAt(s.left, s.top, 5000));
        EXPECT_EQ(v.ScreenWhen(page), page);
    }
    v.Quit();
}

// ---- Scroll limits ---------------------------------------------------------------

struct Move {
    int from;         // top line before the key
    std::string key;  // bytes sent
    int to;           // top line after it; 0: nothing happens, not even a redraw
};

void CheckMoves(int lines, const std::vector<Move>& moves) {
    NumberedDoc doc(lines);
    Velmar v(doc.dir, {doc.name});
    ASSERT_TRUE(v.WaitForPage());
    for (const auto& m : moves) {
        SCOPED_TRACE(doc.name + " from " + std::to_string(m.from) + " key " + m.key.substr(m.key[0] == 27));
        if (m.from != 1) GoTo(v, m.from);
        else v.Key(key::Home);
        ASSERT_EQ(v.ScreenWhen(doc.Page(m.from)), doc.Page(m.from));
        const std::string answer = v.Key(m.key);
        if (m.to == 0) {
            EXPECT_EQ(answer.find(kPageDrawn), std::string::npos) << "redrawn";
            EXPECT_EQ(v.ScreenWhen(doc.Page(m.from)), doc.Page(m.from));
        } else {
            EXPECT_EQ(v.ScreenWhen(doc.Page(m.to)), doc.Page(m.to));
        }
    }
    v.Quit();
}

TEST(ScrollLimits, ADocumentOf24LinesOrFewerDoesNotMove) {
    for (int lines : {20, 24}) {
        CheckMoves(lines, {{1, key::Down, 0}, {1, key::End, 0}, {1, key::PgDn, 0}, {1, key::Right, 0},
                           {1, "P", 0}, {1, key::Up, 0}, {1, key::Home, 0}, {1, key::PgUp, 0}, {1, key::Left, 0}});
    }
}

TEST(ScrollLimits, PageDownNeedsOneLineMoreThanDownAndEnd) {
    CheckMoves(25, {{1, key::Down, 2}, {1, key::End, 2}, {1, key::PgDn, 0}, {2, key::Down, 0}});
    CheckMoves(48, {{24, key::PgDn, 0}, {24, key::Right, 0}, {24, "P", 0}, {24, "p", 0}, {24, key::Down, 25},
                    {24, key::End, 25}, {25, key::Down, 0}, {25, key::End, 0}, {23, key::PgDn, 25}});
}

TEST(ScrollLimits, EveryMovementKeyOnAHundredLines) {
    CheckMoves(100, {
                        {1, key::PgDn, 25},  {1, key::Right, 25}, {1, "P", 25},       {1, "p", 25},
                        {73, key::PgDn, 77}, {76, key::PgDn, 0},  {76, key::Down, 77}, {77, key::Down, 0},
                        {77, key::End, 0},   {1, key::End, 77},   {50, key::End, 77},  {1, key::Down, 2},
                        {50, key::Home, 1},  {1, key::Home, 0},   {1, key::Up, 0},     {10, key::Up, 9},
                        {10, key::PgUp, 1},  {30, key::PgUp, 6},  {30, key::Left, 6},  {1, key::PgUp, 0},
                        {1, key::Left, 0},
                        {52, key::PgDn, 76},  // 76 + 24 reaches line 100 without passing it
                        // End as xterm and VTE send it outside application cursor mode.
                        {1, "\x1b[F", 77},  {50, "\x1b[F", 77},
                        // Keys of neither table, and commands with nothing to act on.
                        {10, "\x1bOP", 0},   {10, "\x1b[2~", 0},  {10, "\x1b[3~", 0},  {10, "\x1bx", 0},
                        {10, "q", 0},        {10, key::Tab, 0},   {10, "[", 0},        {10, "]", 0},
                        {10, key::Enter, 0}, {10, "n", 0},
                    });
}

// ---- Keys of today's terminals ----------------------------------------------------

// Sequences beside the key table's first rows: rxvt's Home and End, the
// keypad centre with NumLock off, st's Delete, and sequences that decode to
// no key (rxvt's and PuTTY's F1 to F4, a modified cursor key). None leaves
// the document, and the key after it is read as itself.
TEST(TerminalKeys, EachSequenceActsAsItsKeyAndTheNextKeyAsItself) {
    const struct {
        const char* name;
        std::string sequence;  // sent in one write at line 100
        int top;               // the page it leaves
        std::string next;
        int nextTop;           // the page after the next key
    } cases[] = {
        {"Home", "\x1b[7~", 1, key::Down, 2},
        {"End", "\x1b[8~", 177, key::Up, 176},  // Down cannot move on the last page
        {"keypad 5", "\x1b[E", 100, key::Down, 101},
        {"keypad 5, SS3", "\x1bOE", 100, key::Down, 101},
        {"Delete", "\x1b[P", 100, key::Down, 101},
        {"F1", "\x1b[11~", 100, key::Down, 101},
        {"F2", "\x1b[12~", 100, key::Down, 101},
        {"F3", "\x1b[13~", 100, key::Down, 101},
        {"F4", "\x1b[14~", 100, key::Down, 101},
        {"Ctrl-Up", "\x1b[1;5A", 100, key::Down, 101},
        {"rxvt Shift+Up", "\x1b[a", 99, key::Down, 100},
        {"rxvt Ctrl+Down", "\x1bOb", 101, key::Down, 102},
        {"Alt+Up, rxvt and PuTTY", "\x1b\x1b[A", 99, key::Down, 100},
        {"Alt+PgDn, rxvt and PuTTY", "\x1b\x1b[6~", 124, key::Up, 123},
        {"st Ctrl+End", "\x1b[J", 177, key::Up, 176},
        {"st Insert", "\x1b[4h", 100, key::Down, 101},
        {"keypad 2, application mode", "\x1bOr", 100, key::Down, 101},
        {"empty bracketed paste", "\x1b[200~\x1b[201~", 100, key::Down, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumberedDoc doc(200);
        Velmar v(doc.dir, {doc.name});
        ASSERT_TRUE(v.WaitForPage());
        GoTo(v, 100);
        ASSERT_EQ(v.ScreenWhen(doc.Page(100)), doc.Page(100));
        v.Send(c.sequence);  // may draw nothing at all
        EXPECT_EQ(v.ScreenWhen(doc.Page(c.top)), doc.Page(c.top));
        v.Key(c.next);
        EXPECT_EQ(v.ScreenWhen(doc.Page(c.nextTop)), doc.Page(c.nextTop));
        v.Quit();
    }
}

// Keypad Enter in application mode follows the top line's link; Alt+Up
// there moves a line up and leaves neither level.
TEST(TerminalKeys, KeypadEnterFollowsALinkAndAltUpStaysInTheNestedDocument) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("main.txt", "[[child.txt|Child]] link\n" + NumberedLines(30, 2));
    dir.Write("child.txt", NumberedLines(60));
    const std::vector<std::string> outer = LinesOf("Child link\n" + NumberedLines(30, 2));
    const std::vector<std::string> inner = LinesOf(NumberedLines(60));
    const std::string outerTop = PageScreen(outer, 1, StatusAt("Link: child.txt", 1, 31));
    Velmar v(dir, {"main.txt"});
    ASSERT_TRUE(v.WaitForPage());
    ASSERT_EQ(v.ScreenWhen(outerTop), outerTop);
    v.Key("\x1bOM");
    const std::string innerTop = PageScreen(inner, 1, StatusAt("child.txt", 1, 60));
    ASSERT_EQ(v.ScreenWhen(innerTop), innerTop);
    v.Keys({key::Down, key::Down});
    v.Key("\x1b\x1b[A");
    const std::string innerAt2 = PageScreen(inner, 2, StatusAt("child.txt", 2, 60));
    EXPECT_EQ(v.ScreenWhen(innerAt2), innerAt2);
    v.Key(key::Esc);
    EXPECT_EQ(v.ScreenWhen(outerTop), outerTop);
    v.Quit();
}

// A paste that arrives between the markers of bracketed paste mode is
// typed as its text alone.
TEST(TerminalKeys, ABracketedPasteIntoTheSearchFieldFindsTheText) {
    NumberedDoc doc(200);
    Velmar v(doc.dir, {doc.name});
    ASSERT_TRUE(v.WaitForPage());
    v.Key(key::CtrlF);
    v.Key("\x1b[200~Line 150\x1b[201~");
    std::string prompt = StatusAt(doc.name, 1, 200).Row();
    prompt.replace(0, 29, Padded("Search: Line 150", 29));
    EXPECT_EQ(v.RowWhen(25, prompt), prompt);
    v.Key(key::Enter);
    EXPECT_EQ(v.ScreenWhen(doc.Page(150)), doc.Page(150));
    v.Quit();
}

// ---- Percentage and bar ------------------------------------------------------------

TEST(StatusLine, PercentageAndBarRoundToTheNearestTiesToEven) {
    struct Case {
        int lines, top, percent, filled;
    };
    const Case cases[] = {
        {100, 1, 24, 6},    // 24 of 100
        {100, 2, 25, 6},    // 6.25 cells
        {100, 27, 50, 12},  // 12.5 cells round to 12
        {100, 31, 54, 14},  // 13.5 cells round to 14
        {100, 77, 100, 25},
        {48, 1, 50, 12},    // 12.5 cells
        {64, 1, 38, 9},     // 37.5 per cent rounds to 38
        {80, 1, 30, 8},     // 7.5 cells round to 8
        {24, 1, 100, 25},
        {10, 1, 100, 25},   // the last page row lies past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines at " + std::to_string(c.top));
        NumberedDoc doc(c.lines);
        Velmar v(doc.dir, {doc.name});
        ASSERT_TRUE(v.WaitForPage());
        if (c.top != 1) GoTo(v, c.top);
        const Status st{doc.name, c.percent, c.filled};
        EXPECT_EQ(v.RowWhen(25, st.Row()), st.Row());
        EXPECT_EQ(v.At(52, 25), (Cell{'[', 0x1F}));
        EXPECT_EQ(v.At(53, 25), (Cell{'#', 0x1F}));  // |15 keeps the blue background
        if (c.filled < 25) {
            EXPECT_EQ(v.At(77, 25), (Cell{'-', 0x17}));
        }
        v.Quit();
    }
}

TEST(StatusLine, BarLengthsFrom0To72AndLongerOnesDrawnAs72) {
    struct Case {
        std::string setting;
        int length, filled;  // as drawn, at the top of 100 lines (24 per cent)
    };
    const Case cases[] = {{"0", 0, 0}, {"10", 10, 2}, {"72", 72, 17}, {"100", 72, 17}, {"255", 72, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + c.setting);
        NumberedDoc doc(100, c.setting);
        Velmar v(doc.dir, {doc.name});
        ASSERT_TRUE(v.WaitForPage());
        const Status st{doc.name, 24, c.filled, c.length};
        EXPECT_EQ(v.ScreenWhen(PageScreen(doc.shown, 1, st)), PageScreen(doc.shown, 1, st));
        v.Quit();
    }
}

TEST(StatusLine, TheDefaultBarUsesSmallSquaresOnGrey) {
    RunDir dir;
    dir.Write("d100.txt", NumberedLines(100));
    Velmar v(dir, {"d100.txt"});
    ASSERT_TRUE(v.WaitForPage());
    Status st{"d100.txt", 24, 6};
    st.hi = Screen::Shown(254);
    st.lo = ' ';
    EXPECT_EQ(v.RowWhen(25, st.Row()), st.Row());
    EXPECT_EQ(v.At(53, 25).attr, 0x1F);
    EXPECT_EQ(v.At(60, 25).attr, 0x17);
    v.Quit();
}

TEST(StatusLine, ALongFileNameIsCutTo79Columns) {
    RunDir dir;
    const std::string name = std::string(96, 'n') + ".txt";
    dir.Write("velmar.ini", Settings());
    dir.Write(name, NumberedLines(30));
    Velmar v(dir, {name});
    ASSERT_TRUE(v.WaitForPage());
    const auto page = PageScreen(LinesOf(NumberedLines(30)), 1, Status{name.substr(0, 79), 80, 20});
    EXPECT_EQ(v.ScreenWhen(page), page);  // nothing scrolled
    v.Key(key::Down);
    const auto next = PageScreen(LinesOf(NumberedLines(30)), 2, Status{name.substr(0, 79), 83, 21});
    EXPECT_EQ(v.ScreenWhen(next), next);
    v.Quit();
}

// ---- Space ---------------------------------------------------------------------------

TEST(SpaceKey, ClearsWaitsForAKeyAndStartsAgainAtLineOne) {
    NumberedDoc doc(100);
    Velmar v(doc.dir, {doc.name});
    ASSERT_TRUE(v.WaitForPage());
    GoTo(v, 30);
    v.Key(key::Space);
    EXPECT_EQ(v.ScreenWhen(BlankScreen()), BlankScreen());
    v.Key("x");
    EXPECT_EQ(v.ScreenWhen(doc.Page(1)), doc.Page(1));
    v.Quit();
}

}  // namespace
}  // namespace e2e
