// The word wrap as the pager shows it: a word longer than a line becomes
// lines of the converted document itself, so the links and tab entries
// recorded below it still name the lines that hold them.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

TEST(WordWrap, AWordLongerThanALineLeavesTheLinksAndTabsBelowItOnTheirLines) {
    const std::string word = "https://example.org/" + std::string(70, 'p');  // 90 bytes, no blank
    // Document lines 2 to 40 are numbered but for a link on line 5 and a
    // heading on line 8; on the page each is one line further down.
    std::string text = word + "\n";
    std::vector<std::string> shown = {word.substr(0, 79), word.substr(79)};
    for (const std::string& numbered : LinesOf(NumberedLines(39, 2))) {
        std::string line = numbered, show = numbered;
        if (numbered == "Line 005") line = "[[sub:child.txt|the child]] here", show = "the child here";
        if (numbered == "Line 008") line = "<t>Heading</t>", show = std::string(35, ' ') + "Heading";
        text += line + "\n";
        shown.push_back(show);
    }
    const int lines = static_cast<int>(shown.size());  // 41
    const int linkLine = 6, headingLine = 9;

    RunDir dir;
    dir.WriteIni();
    dir.Write("w.txt", text);
    dir.Write("sub/child.txt", "The child\n");
    const std::string top = PageScreen(shown, 1, StatusAt("w.txt", 1, lines));
    const std::string atLink = PageScreen(shown, linkLine, StatusAt("Link: sub:child.txt", linkLine, lines));
    const std::string child = PageScreen({"The child"}, 1, StatusAt("child.txt", 1, 1));
    const std::string atHeading = PageScreen(shown, headingLine, StatusAt("w.txt", headingLine, lines));

    Velmar v(dir, {"w.txt"});
    ASSERT_TRUE(v.WaitForPage());
    EXPECT_EQ(v.ScreenWhen(top), top);
    v.Key("]");
    EXPECT_EQ(v.ScreenWhen(atLink), atLink);
    v.Key(key::Enter);
    EXPECT_EQ(v.ScreenWhen(child), child);
    v.Key(key::Esc);
    EXPECT_EQ(v.ScreenWhen(atLink), atLink);
    v.Key(key::Tab);
    EXPECT_EQ(v.ScreenWhen(atHeading), atHeading);
    v.Quit();
}

}  // namespace
}  // namespace e2e
