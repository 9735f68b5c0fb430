// The tab index and the link list hold lines that the page image holds: an
// entry for a line past it has no line to show. Line numbers are kept in 16
// bits, so an entry recorded for line 65537 would name line 1.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

namespace e2e {
namespace {

// Lines "L00001", "L00002", ... up to n, with the given lines replaced.
std::string LinesWith(int n, const std::vector<std::pair<int, std::string>>& special) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 8);
    char buf[32];
    for (int i = 1; i <= n; ++i) {
        std::string line;
        for (const auto& [at, s] : special)
            if (at == i) line = s;
        if (line.empty()) {
            std::snprintf(buf, sizeof buf, "L%05d", i);
            line = buf;
        }
        text += line + "\n";
    }
    return text;
}

TEST(Entries, NoneIsKeptForALinePastThePageImage) {
    const struct {
        const char* name;
        std::string text;
        int lines;  // in the image
    } cases[] = {
        {"a link on line 65537 and a heading on line 65538",
         LinesWith(65538, {{65537, "[[guide:keys.txt|Keys]]"}, {65538, "<m>Heading</m>"}}), 5000},
        {"a heading on line 5001 of 6000", LinesWith(6000, {{5001, "<m>Heading</m>"}}), 5000},
        {"a heading on the line after a byte 26", "L00001\x1a\n<m>Heading</m>\n" + LinesWith(30, {}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("guide/keys.txt", "The keys\n");
        dir.Write("d.txt", c.text);
        Velmar v(dir, {"d.txt"});
        ASSERT_TRUE(v.WaitForPage(120000));
        const std::vector<std::string> shown = LinesOf(LinesWith(c.lines, {}));
        const std::string first = PageScreen(shown, 1, StatusAt("d.txt", 1, c.lines));
        ASSERT_EQ(v.ScreenWhen(first), first);
        for (const std::string& k : {key::Enter, key::Tab, key::Tab}) {
            EXPECT_EQ(v.Key(k).find(kPageDrawn), std::string::npos) << "redrawn";
        }
        EXPECT_EQ(v.ScreenWhen(first), first);
        if (c.lines > 24) {
            v.Key(key::Down);
            const std::string second = PageScreen(shown, 2, StatusAt("d.txt", 2, c.lines));
            EXPECT_EQ(v.ScreenWhen(second), second);
        }
        v.Quit();
    }
}

}  // namespace
}  // namespace e2e
