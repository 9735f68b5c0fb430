// Bytes of a document that the status line shows as they are written (a
// link's target, the document's file name) never reach the terminal as
// control characters: each byte below 32, byte 127 and byte 155 (CSI) shows
// as "?", so that no sequence hidden in them can move the cursor, clear the
// screen, make the terminal answer (an answer would be read as keys) or set
// its title.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

struct Hidden {
    const char* name;
    std::string bytes;  // as written in the document or its name
    std::string shown;  // as the status line shows them
};

const Hidden kHidden[] = {
    {"clear screen", "\x1b[2Jx.txt", "?[2Jx.txt"},
    {"status report request", "\x1b[5nx.txt", "?[5nx.txt"},
    {"window title ending in BEL", "\x1b]0;Owned\ax.txt", "?]0;Owned?x.txt"},
    {"lone DEL", "a\x7f" "b.txt", "a?b.txt"},
    {"CSI byte", "\x9b" "2Jx.txt", "?2Jx.txt"},
};

TEST(ControlBytes, ALinkTargetIsShownWithoutItsControlBytes) {
    for (const Hidden& h : kHidden) {
        SCOPED_TRACE(h.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", "[[" + h.bytes + "|Name]] here\nSecond\n");
        Velmar v(dir, {"doc.txt"});
        ASSERT_TRUE(v.WaitForPage());
        const std::vector<std::string> page = {"Name here", "Second"};
        const std::string shown = PageScreen(page, 1, StatusAt("Link: " + h.shown, 1, 2));
        EXPECT_EQ(v.ScreenWhen(shown), shown);

        // Ctrl-U: the whole target over columns 1 to 79 until a key.
        v.Key(key::CtrlU);
        EXPECT_EQ(v.RowWhen(25, Padded(h.shown)), Padded(h.shown));
        v.Key("x");
        EXPECT_EQ(v.ScreenWhen(shown), shown);

        EXPECT_EQ(v.Output().find(h.bytes), std::string::npos) << "the target reached the terminal as written";
        v.Quit();  // still running until Esc, which ends it normally
    }
}

TEST(ControlBytes, AFileNameIsShownWithoutItsControlBytes) {
    for (const Hidden& h : kHidden) {
        SCOPED_TRACE(h.name);
        RunDir dir;
        dir.Write("velmar.ini", Settings());
        const std::string name = "d" + h.bytes;
        dir.Write(name, "Text\n");
        Velmar v(dir, {name});
        ASSERT_TRUE(v.WaitForPage());
        const std::string shown = PageScreen({"Text"}, 1, StatusAt("d" + h.shown, 1, 1));
        EXPECT_EQ(v.ScreenWhen(shown), shown);
        EXPECT_EQ(v.Output().find(name), std::string::npos) << "the name reached the terminal as written";
        v.Quit();
    }
}

}  // namespace
}  // namespace e2e
