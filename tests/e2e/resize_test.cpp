// A window resized while a document is shown: the page is drawn again on a
// cleared screen when the window holds 80x25, and one line asks for a larger
// window when it does not; prompts and pauses open meanwhile leave nothing
// behind.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const std::string kTooSmall = "velmar: the terminal is 70x20; it needs at least 80x25";

// An 80x25 screen in the top left corner of a larger one.
std::string Widened(const std::string& screen, int rows, int cols) {
    std::string out;
    const std::vector<std::string> lines = LinesOf(screen);
    for (int y = 0; y < rows; ++y)
        out += Padded(y < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(y)] : "",
                      static_cast<std::size_t>(cols)) + "\n";
    return out;
}

// The 70x20 window: the one line, the rest blank.
std::string SmallScreen() { return Widened(kTooSmall + "\n", 20, 70); }

struct HundredLines {
    HundredLines() {
        dir.Write("help.ans", "Help text\r\n");
        dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
        dir.Write("doc.txt", NumberedLines(100));
    }
    std::string Page(int top, int rows = 25, int cols = 80) const {
        return Widened(PageScreen(shown, top, StatusAt("doc.txt", top, 100)), rows, cols);
    }
    RunDir dir;
    std::vector<std::string> shown = LinesOf(NumberedLines(100));
};

void GoTo(Velmar& v, int top) { v.Key(key::CtrlJ + std::to_string(top) + "\r"); }

TEST(Resize, ThePageFollowsTheWindowAndASmallOneIsTold) {
    const HundredLines d;
    Velmar v(d.dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    GoTo(v, 30);
    ASSERT_EQ(v.ScreenWhen(d.Page(30)), d.Page(30));

    v.Resize(20, 70);
    EXPECT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());
    // Keys other than Esc do nothing meanwhile.
    v.Keys({key::Down, key::PgDn, key::CtrlF});
    EXPECT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());

    v.Resize(25, 80);
    EXPECT_EQ(v.ScreenWhen(d.Page(30)), d.Page(30));
    v.Resize(30, 100);
    EXPECT_EQ(v.ScreenWhen(d.Page(30, 30, 100)), d.Page(30, 30, 100));
    v.Key(key::Down);
    EXPECT_EQ(v.ScreenWhen(d.Page(31, 30, 100)), d.Page(31, 30, 100));
    v.Quit();
}

// A prompt or a pause open while the window shrinks: it ends as usual, and
// the window shows the one line; grown again, the page comes back whole.
TEST(Resize, APromptOrPauseOpenDuringAResizeLeavesNothingBehind) {
    const struct {
        const char* name;
        std::string open;
        std::string end;
        int top;  // after the end, from line 10
        bool endWhenGrown;
    } cases[] = {
        {"search, ended small", key::CtrlF + "Line 050", key::Enter, 50, false},
        {"search, ended grown", key::CtrlF + "Line 050", key::Enter, 50, true},
        {"go to line", key::CtrlJ + "40", key::Enter, 40, false},
        {"space pause", key::Space, "x", 1, false},
        {"link target pause", key::CtrlU, "x", 10, false},
        {"help screen", key::CtrlZ, "x", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HundredLines d;
        Velmar v(d.dir, {"doc.txt"});
        ASSERT_TRUE(v.WaitForPage());
        GoTo(v, 10);
        ASSERT_EQ(v.ScreenWhen(d.Page(10)), d.Page(10));
        v.Key(c.open);
        v.Resize(20, 70);
        if (c.endWhenGrown) {
            v.Resize(30, 100);
            v.Key(c.end);
        } else {
            v.Key(c.end);
            EXPECT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());
            v.Resize(30, 100);
        }
        EXPECT_EQ(v.ScreenWhen(d.Page(c.top, 30, 100)), d.Page(c.top, 30, 100));
        v.Quit();
    }
}

// Esc leaves a nested document while the window is too small; the outer one
// then tells the same, and Esc ends the program as usual.
TEST(Resize, EscStillLeavesEachLevel) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("main.txt", "[[child.txt|Child]] link\n" + NumberedLines(30, 2));
    dir.Write("child.txt", NumberedLines(60));
    const std::string outerTop =
        PageScreen(LinesOf("Child link\n" + NumberedLines(30, 2)), 1, StatusAt("Link: child.txt", 1, 31));
    Velmar v(dir, {"main.txt"});
    ASSERT_TRUE(v.WaitForPage());
    v.Key(key::Enter);
    ASSERT_TRUE(v.WaitRow(1, "Line 001"));
    v.Resize(20, 70);
    ASSERT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());
    v.Key(key::Esc);
    EXPECT_FALSE(dir.Exists("child.txt.ans"));
    EXPECT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());
    v.Resize(25, 80);
    EXPECT_EQ(v.ScreenWhen(outerTop), outerTop);
    v.Resize(20, 70);
    ASSERT_EQ(v.ScreenWhen(SmallScreen()), SmallScreen());
    v.Quit();
}

}  // namespace
}  // namespace e2e
