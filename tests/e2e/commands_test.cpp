// The pager's commands: search, go-to-line, the tab and link cursors, the
// link target on the status line, following links into nested levels, the
// help screen and the download command.
#include <csignal>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "harness.h"

namespace e2e {
namespace {

void GoTo(Velmar& v, int top) { v.Key(key::CtrlJ + std::to_string(top) + "\r"); }

// A document of "Line NNN" lines with some lines replaced: what is written
// and what the page shows.
struct Doc {
    Doc(int n, const std::map<int, std::pair<std::string, std::string>>& special, const char* format = "Line %03d") {
        shown = LinesOf(NumberedLines(n, 1, format));
        for (int i = 1; i <= n; ++i) {
            auto it = special.find(i);
            text += (it == special.end() ? shown[i - 1] : it->second.first) + "\n";
            if (it != special.end()) shown[i - 1] = it->second.second;
        }
    }
    std::string text;
    std::vector<std::string> shown;
};

// Status row of a page: the file name, or the top line's link target.
struct Pages {
    std::string name;
    const Doc& doc;
    std::map<int, std::string> links;  // line -> target
    std::string At(int top) const {
        auto it = links.find(top);
        std::string left = name;
        if (it != links.end())
            left = "Link: " + (it->second.size() >= 20 ? it->second.substr(0, 19) + "..." : it->second);
        return PageScreen(doc.shown, top, StatusAt(left, top, static_cast<int>(doc.shown.size())));
    }
};

// The old status row with its first 29 columns replaced by a prompt.
std::string PromptRow(const std::string& statusRow, const std::string& prompt) {
    return Padded(prompt, 29) + statusRow.substr(29);
}

// ---- Search ------------------------------------------------------------------

const Doc& SearchDoc() {
    static const Doc d(100, {{1, {"needle at the top", "needle at the top"}},
                             {5, {"A NEEDLE here", "A NEEDLE here"}},
                             {30, {"the end", "the end"}},
                             {31, {"Needle again", "Needle again"}},
                             {40, {"x a~b y", "x a~b y"}},
                             {60, {"the end is near", "the end is near"}},
                             {98, {"last needle", "last needle"}},
                             {100, {"final word", "final word"}}});
    return d;
}

// A document shown under name with the test settings (and the tag table
// when tagged), and its pages.
struct DocRun {
    DocRun(const std::string& name, const Doc& doc, bool tagged, std::map<int, std::string> links = {})
        : v(Written(dir, name, doc, tagged), {name}), pages{name, doc, std::move(links)} {}
    static const RunDir& Written(RunDir& dir, const std::string& name, const Doc& doc, bool tagged) {
        if (tagged)
            dir.WriteIni();
        else
            dir.Write("velmar.ini", Settings());
        dir.Write(name, doc.text);
        return dir;
    }
    RunDir dir;
    Velmar v;
    const Pages pages;
};

// The search document shown as s.txt.
struct SearchRun : DocRun {
    SearchRun() : DocRun("s.txt", SearchDoc(), false) {}
};

TEST(Search, FindsForwardFromBelowTheTopLineWithoutRegardToCase) {
    SearchRun run;
    Velmar& v = run.v;
    const Pages& pages = run.pages;
    ASSERT_TRUE(v.WaitForPage());

    v.Key(key::CtrlF);
    const std::string top = StatusAt("s.txt", 1, 100).Row();
    EXPECT_EQ(v.RowWhen(25, PromptRow(top, "Search: ")), PromptRow(top, "Search: "));
    v.Key("NEEDLE\r");  // the match on the top line itself is skipped
    EXPECT_EQ(v.ScreenWhen(pages.At(5)), pages.At(5));

    const struct {
        std::string keys;
        int top;
    } steps[] = {
        {key::CtrlG, 31},
        {key::CtrlG, 98},  // shown on row 1 although near the end
        {key::CtrlG, 98},  // nothing further: no wrap to line 1
        {key::Home, 1},
        {key::CtrlF, 1},
        {key::Esc, 5},            // Esc repeats the last search
        {key::CtrlF, 5},
        {"\x19" "end \r", 60},   // Ctrl-Y clears; "the end" on line 30 has no blank after it
        {key::CtrlJ + "100\r", 100},
        {key::CtrlG, 100},        // from the last line nothing is found
        {key::Home, 1},
        {key::CtrlF + "\x19" "a~b\r", 40},  // "~" can be typed
        {key::CtrlF + "\x19" "final\r", 100},  // the last line is searched too
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        const std::size_t mark = v.Mark();
        v.Key(s.keys);
        if (s.keys == key::CtrlF) {  // the field offers the last search text
            const std::string prompt = PromptRow(pages.At(s.top).substr(24 * 81, 80), "Search: NEEDLE");
            EXPECT_EQ(v.RowWhen(25, prompt), prompt);
            continue;
        }
        EXPECT_EQ(v.ScreenWhen(pages.At(s.top)), pages.At(s.top));
        if (s.keys == key::CtrlG) {
            EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn)) << "always redrawn";
        }
    }
    v.Quit();
}

// The input field ends with a line feed on row 25, which scrolls the whole
// screen; whatever the prompt's outcome, the page comes back in its place.
TEST(Prompts, EscapedPromptsLeaveThePageInItsPlace) {
    const struct {
        const char* name;
        std::string open;
        std::string prompt;
    } cases[] = {
        {"search with no previous text", key::CtrlF, "Search: "},
        {"go to line", key::CtrlJ, "GoTo Line: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRun run;
        Velmar& v = run.v;
        const Pages& pages = run.pages;
        ASSERT_TRUE(v.WaitForPage());
        GoTo(v, 10);
        ASSERT_EQ(v.ScreenWhen(pages.At(10)), pages.At(10));
        v.Key(c.open);
        const std::string prompt = PromptRow(StatusAt("s.txt", 10, 100).Row(), c.prompt);
        ASSERT_EQ(v.RowWhen(25, prompt), prompt);
        v.Key(key::Esc);
        EXPECT_EQ(v.ScreenWhen(pages.At(10)), pages.At(10));
        v.Key(key::Down);
        EXPECT_EQ(v.ScreenWhen(pages.At(11)), pages.At(11));
        v.Quit();
    }
}

// d.txt, a hundred numbered lines, written into a run directory, and its
// pages.
struct HundredLines {
    explicit HundredLines(const RunDir& dir) { dir.Write("d.txt", doc.text); }
    const Doc doc{100, {}};
    const Pages pages{"d.txt", doc, {}};
};

// ---- Go to line ---------------------------------------------------------------

TEST(GotoLine, TakesTheLowSixteenBitsAndStopsAtTheLastLine) {
    RunDir dir;
    dir.Write("velmar.ini", Settings());
    const HundredLines d(dir);
    Velmar v(dir, {"d.txt"});
    ASSERT_TRUE(v.WaitForPage());
    v.Key(key::Down);
    v.Key(key::CtrlJ);
    const std::string status = StatusAt("d.txt", 2, 100).Row();
    EXPECT_EQ(v.RowWhen(25, PromptRow(status, "GoTo Line: ")), PromptRow(status, "GoTo Line: "));
    v.Key(key::Esc);  // no number: no move, but a redraw
    EXPECT_EQ(v.ScreenWhen(d.pages.At(2)), d.pages.At(2));

    const struct {
        std::string typed;
        int top;  // from line 10
    } cases[] = {
        {"0", 10},   {"50", 50},    {"100", 100}, {"150", 100}, {"-5", 100},  {"65536", 10},
        {"1.5", 10}, {"1,5", 10},   {"1a2", 12},  {"99999", 100}, {"+7", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        GoTo(v, 10);
        ASSERT_EQ(v.ScreenWhen(d.pages.At(10)), d.pages.At(10));
        const std::size_t mark = v.Mark();
        v.Key(key::CtrlJ + c.typed + "\r");
        EXPECT_EQ(v.ScreenWhen(d.pages.At(c.top)), d.pages.At(c.top));
        EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn)) << "always redrawn";
    }
    v.Quit();
}

// ---- Link and tab cursors -------------------------------------------------------

const std::string Target19 = "abcdefghijklmnopqrs";
const std::string Target20 = "abcdefghijklmnopqrst";
const std::string Target25 = "sub:ninety-target-of-25ch";

const Doc& CursorDoc() {
    static const Doc d(100, {{10, {"[[" + Target19 + "|ten]]", "ten"}},
                             {20, {"<m>Tab 20</m>", "Tab 20"}},
                             {50, {"[[" + Target20 + "|fifty]]", "fifty"}},
                             {60, {"<m>Tab 60</m>", "Tab 60"}},
                             {90, {"[[" + Target25 + "|ninety]]", "ninety"}}});
    return d;
}

// The cursor document shown as c.txt, the links' targets on its pages.
struct CursorRun : DocRun {
    CursorRun() : DocRun("c.txt", CursorDoc(), true, {{10, Target19}, {50, Target20}, {90, Target25}}) {}
};

TEST(Cursors, LinksAndTabsFollowTheirCursorsAndTheMovementKeysResetTheLinkCursor) {
    CursorRun run;
    Velmar& v = run.v;
    const Pages& pages = run.pages;
    ASSERT_TRUE(v.WaitForPage());
    EXPECT_EQ(v.ScreenWhen(pages.At(1)), pages.At(1));
    const struct {
        std::string keys;
        int top;
    } steps[] = {
        // Each key shows the link under the cursor, then moves the cursor.
        {"]", 10}, {"]", 50}, {"]", 90}, {"[", 10}, {"[", 90}, {"[", 50}, {"[", 10},
        {key::Home, 1}, {"]", 10}, {"]", 50}, {"]", 90}, {"]", 10},
        // Movement keys put the cursor on the first link at or below the top.
        {key::Home, 1}, {key::PgDn, 25}, {"]", 50},
        {key::Down, 51}, {"]", 90},
        {key::Home, 1}, {key::End, 77}, {"]", 90},
        {key::CtrlJ + "95\r", 95}, {key::Up, 94}, {"]", 10},  // none below: the first
        // P, search and go-to-line leave it alone.
        {key::Home, 1}, {"P", 25}, {"]", 10},
        {key::CtrlF + "Line 070\r", 70}, {"]", 50},
        {key::CtrlJ + "3\r", 3}, {"[", 90},
        // Tab cycles through the tab index and moves the link cursor too.
        {key::Home, 1}, {key::Tab, 20}, {"]", 50}, {key::Tab, 60}, {"]", 90},
        {key::Tab, 20}, {key::Tab, 60}, {key::Tab, 20},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys.substr(s.keys[0] == 27));
        v.Key(s.keys);
        ASSERT_EQ(v.ScreenWhen(pages.At(s.top)), pages.At(s.top));
    }
    v.Quit();
}

TEST(Cursors, CtrlUShowsTheWholeTargetUntilAKeyIsPressed) {
    CursorRun run;
    Velmar& v = run.v;
    const Pages& pages = run.pages;
    ASSERT_TRUE(v.WaitForPage());
    for (int top : {90, 1}) {
        SCOPED_TRACE(top);
        GoTo(v, top);
        v.Key(key::CtrlU);
        const std::string row = Padded(top == 90 ? Target25 : "", 79) + " ";
        EXPECT_EQ(v.RowWhen(25, row), row);
        v.Key("x");
        EXPECT_EQ(v.ScreenWhen(pages.At(top)), pages.At(top));
    }
    v.Quit();
}

// An extended key that ends a pause leaves its scan code to the key loop:
// Down (0, 80) then acts as "P". Input that decodes to no key (ESC [ [ Z)
// does not end a pause: the Down after it does.
TEST(Pauses, AnExtendedKeyEndingAPauseActsAsItsScanCode) {
    struct Case {
        const char* name;
        std::string pause;
        int row;            // a row that shows the pause,
        std::string shown;  // and what it shows
        int top;            // after the Down key, from line 10
    };
    const Case cases[] = {{"space", key::Space, 1, Padded(""), 25},
                          {"ctrl-u", key::CtrlU, 25, Padded(""), 34},
                          {"help screen", key::CtrlZ, 2, Padded("Help"), 34}};
    for (const auto& c : cases) {
        for (const std::string noKey : {"", "\x1b[[Z"}) {
            SCOPED_TRACE(std::string(c.name) + (noKey.empty() ? "" : ", then no key"));
            RunDir dir;
            dir.Write("help.ans", "Help\r\n");
            dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
            const HundredLines d(dir);
            Velmar v(dir, {"d.txt"});
            ASSERT_TRUE(v.WaitForPage());
            GoTo(v, 10);
            v.Key(c.pause);
            ASSERT_EQ(v.RowWhen(c.row, c.shown), c.shown) << "no pause";
            if (!noKey.empty()) v.Send(noKey);
            v.Key(key::Down);
            EXPECT_EQ(v.ScreenWhen(d.pages.At(c.top)), d.pages.At(c.top));
            v.Quit();
        }
    }
}

// ---- Nested levels ------------------------------------------------------------------

TEST(Levels, ALinkOpensANestedLevelAndEscReturnsToTheSameLine) {
    RunDir dir;
    dir.WriteIni();
    const Doc main(60, {{30, {"Go [[sub:child.txt|to the child]] here", "Go to the child here"}},
                        {40, {"[[missing.txt|gone]]", "gone"}},
                        {45, {"Child 2 in the main text", "Child 2 in the main text"}}});
    const Doc child(30, {{1, {"<b>Child</b> 01", "Child 01"}}}, "Child %02d");
    dir.Write("main.txt", main.text);
    dir.Write("sub/child.txt", child.text);
    const Pages outer{"main.txt", main, {{30, "sub:child.txt"}, {40, "missing.txt"}}};
    const Pages inner{"child.txt", child, {}};
    Velmar v(dir, {"main.txt"});
    ASSERT_TRUE(v.WaitForPage());

    EXPECT_EQ(v.Key(key::Enter).find(kPageDrawn), std::string::npos) << "no link on the top line";
    GoTo(v, 30);
    ASSERT_EQ(v.ScreenWhen(outer.At(30)), outer.At(30));
    for (const std::string& follow : {key::Enter, std::string("n"), std::string("N")}) {
        SCOPED_TRACE(follow);
        v.Key(follow);
        ASSERT_EQ(v.ScreenWhen(inner.At(1)), inner.At(1));
        EXPECT_EQ(dir.Read("sub/child.txt.ans"), "\x1b[1;37mChild\x1b[0;37m 01\n" + NumberedLines(29, 2, "Child %02d"));
        EXPECT_TRUE(dir.Exists("main.txt.ans"));
        v.Key(key::PgDn);
        ASSERT_EQ(v.ScreenWhen(inner.At(7)), inner.At(7));
        v.Key(key::Esc);
        EXPECT_EQ(v.ScreenWhen(outer.At(30)), outer.At(30));
        EXPECT_FALSE(dir.Exists("sub/child.txt.ans"));
        EXPECT_TRUE(dir.Exists("main.txt.ans"));
    }

    // The search text is shared by the levels.
    v.Key(key::Enter);
    v.Key(key::CtrlF + "child 2\r");
    EXPECT_EQ(v.ScreenWhen(inner.At(20)), inner.At(20));
    v.Key(key::Esc);
    v.Key(key::CtrlG);
    EXPECT_EQ(v.ScreenWhen(outer.At(45)), outer.At(45));

    // A target that does not exist: only a redraw.
    GoTo(v, 40);
    const std::size_t mark = v.Mark();
    v.Key(key::Enter);
    EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn));
    EXPECT_EQ(v.ScreenWhen(outer.At(40)), outer.At(40));
    v.Quit();
}

// Line numbers are kept in 16 bits: a tab or link recorded on line 65536 is
// on line 0. It lies beyond the 5000 lines of the page image, as does line
// 40000: the entries of both are dropped once loading stops, so Tab and "]"
// only ever show the loaded lines 3 and 5.
TEST(Levels, TabAndLinkEntriesBeyondTheImageAndOnLine65536AreDropped) {
    const int n = 65536;
    std::string text;
    text.reserve(n * 8);
    char buf[32];
    for (int i = 1; i <= n; ++i) {
        if (i == 3) text += "<m>Tab three</m>\n";
        else if (i == 5) text += "[[nowhere.txt|five]]\n";
        else if (i == 40000) text += "<m>Far</m> [[far.txt|far]]\n";
        else if (i == n) text += "<m>Zero</m> [[zero.txt|zero]]\n";
        else {
            std::snprintf(buf, sizeof buf, "L%05d\n", i);
            text += buf;
        }
    }
    RunDir dir;
    dir.WriteIni();
    dir.Write("big.txt", text);
    Velmar v(dir, {"big.txt"});
    ASSERT_TRUE(v.WaitForPage(120000));
    ASSERT_TRUE(v.WaitRow(1, "L00001"));

    const std::string tabThree = Padded("Tab three", 79) + " ";
    const std::string five = Padded("five", 79) + " ";
    v.Key(key::Home);
    for (int i = 0; i < 3; ++i) {
        v.Key(key::Tab);
        EXPECT_EQ(v.RowWhen(1, tabThree), tabThree) << "Tab " << i + 1;
    }
    for (int i = 0; i < 3; ++i) {
        v.Key("]");
        EXPECT_EQ(v.RowWhen(1, five), five) << "] " << i + 1;
        EXPECT_TRUE(v.WaitRow(25, "Link: nowhere.txt"));
    }
    v.Key("[");
    EXPECT_EQ(v.RowWhen(1, five), five);
    v.Quit();
}

// The guide that the build puts beside the program: it opens, its first link
// leads into a nested level and back, and its help screen comes up.
TEST(Levels, TheBundledGuideOpensAndItsFirstLinkLeadsThereAndBack) {
    RunDir dir;
    dir.CopyBundled();
    ASSERT_TRUE(dir.Exists("guide.txt"));
    auto converted = [&dir] {
        int n = 0;
        for (const auto& f : dir.Files()) n += f.size() > 4 && f.substr(f.size() - 4) == ".ans" && !dir.Fixtures().count(f);
        return n;
    };
    // The first link's target, as the status line shows it.
    const std::string guide = dir.Read("guide.txt");
    const std::size_t link = guide.find("[[");
    ASSERT_NE(link, std::string::npos);
    std::string target = guide.substr(link + 2, guide.find_first_of("|]", link + 2) - link - 2);
    if (target.size() >= 20) target = target.substr(0, 19) + "...";
    Velmar v(dir, {"guide.txt"});
    ASSERT_TRUE(v.WaitForPage());
    // The left part of the status line is the last thing a page draws.
    EXPECT_TRUE(v.WaitRow(25, "guide.txt "));
    EXPECT_EQ(v.Row(25).substr(29, 11), "CTRL-Z:Help");
    v.Key("]");
    ASSERT_TRUE(v.WaitRow(25, "Link: " + target));
    const std::string atLink = v.Shown().Text();
    const std::size_t mark = v.Mark();
    v.Key(key::Enter);
    ASSERT_TRUE(v.WritesAfter(mark, kPageDrawn));
    EXPECT_NE(v.Shown().Text(), atLink);
    EXPECT_EQ(converted(), 2);
    v.Key(key::Esc);
    EXPECT_EQ(v.ScreenWhen(atLink), atLink);
    EXPECT_EQ(converted(), 1);
    const auto pageRows = [&v] { return v.Shown().Text().substr(0, 24 * 81); };
    v.Key(key::CtrlZ);
    EXPECT_NE(pageRows(), atLink.substr(0, 24 * 81));  // the screen is cleared first
    v.Key("x");
    EXPECT_TRUE(v.WaitUntil([&] { return pageRows() == atLink.substr(0, 24 * 81); }, 2000)) << "not restored";
    v.Quit();
}

// ---- Help screen --------------------------------------------------------------------

TEST(HelpScreen, IsDrawnAndAKeyRestoresThePageWithoutTheBar) {
    RunDir dir;
    dir.Write("help.ans", "|15Velmar help|07\r\nPress any key\r\n");
    dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
    const HundredLines d(dir);
    Velmar v(dir, {"d.txt"});
    ASSERT_TRUE(v.WaitForPage());
    GoTo(v, 10);
    v.Key(key::CtrlZ);
    EXPECT_EQ(v.ScreenWhen(ScreenOf({"", "Velmar help", "Press any key"})),
              ScreenOf({"", "Velmar help", "Press any key"}));
    EXPECT_EQ(v.At(1, 2), (Cell{'V', 0x0F}));
    EXPECT_EQ(v.At(1, 3), (Cell{'P', 0x07}));
    v.Key("x");
    Status noBar = StatusAt("d.txt", 10, 100);
    noBar.bar = false;
    EXPECT_EQ(v.ScreenWhen(PageScreen(d.doc.shown, 10, noBar)), PageScreen(d.doc.shown, 10, noBar));
    EXPECT_EQ(v.At(60, 25), (Cell{' ', 0x1F}));
    v.Key(key::Down);
    EXPECT_EQ(v.ScreenWhen(d.pages.At(11)), d.pages.At(11));
    v.Quit();
}

TEST(HelpScreen, AMissingHelpFileDoesNothing) {
    for (const std::string setting : {"", "/nonexistent/help.ans"}) {
        SCOPED_TRACE(setting);
        RunDir dir;
        dir.Write("velmar.ini", Settings("25", setting));
        const HundredLines d(dir);
        Velmar v(dir, {"d.txt"});
        ASSERT_TRUE(v.WaitForPage());
        EXPECT_EQ(v.Key(key::CtrlZ).find(kPageDrawn), std::string::npos);
        EXPECT_EQ(v.ScreenWhen(d.pages.At(1)), d.pages.At(1));
        v.Quit();
    }
}

// ---- Download -----------------------------------------------------------------------

// A stand-in for the transfer program: records its arguments one per line in
// brackets, the terminal's settings and the signals it ignores, writes to the
// terminal and leaves it in cooked mode.
const char* Recorder =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "printf '[%s]\\n' \"$@\" > \"$d/args.out\"\n"
    "stty -a > \"$d/stty.out\" 2>&1\n"
    "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > \"$d/sigign.out\"\n"
    "stty sane\n"
    "printf 'TRANSFER RUNNING\\r\\n'\n";

void WriteRecorder(RunDir& dir, const std::string& name) {
    dir.Write(name, Recorder);
    std::filesystem::permissions(dir.File(name), std::filesystem::perms::owner_all);
}

// Reads and removes a file the stand-in wrote.
std::string Take(const RunDir& dir, const std::string& name) {
    if (!dir.Exists(name)) return "(not run)";
    std::string s = dir.Read(name);
    std::remove(dir.File(name).c_str());
    return s;
}

TEST(Download, RunsTheCommandWithSplitParametersAndTheDocumentAsOneArgument) {
    struct Case {
        const char* name;
        std::string command;  // "" for the stand-in by its path
        std::string parameters;
        std::vector<std::string> env;
        std::string args;  // recorded, with @ for the document's path
    };
    const Case cases[] = {
        {"defaults", "", "-bf", {}, "[-bf]\n[@]\n"},
        {"runs of blanks", "", "'  -b   -f  x '", {}, "[-b]\n[-f]\n[x]\n[@]\n"},
        {"no parameters", "", "", {}, "[@]\n"},
        {"found through PATH", "velmar-record", "-bf", {"PATH=@:/usr/bin:/bin"}, "[-bf]\n[@]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        WriteRecorder(dir, "velmar-record");
        dir.Write("velmar.ini",
                  Settings("25", "", c.command.empty() ? dir.File("velmar-record") : c.command, c.parameters));
        dir.Write("my doc.txt", NumberedLines(100));
        const Doc doc(100, {});
        std::vector<std::string> env;
        for (auto e : c.env) env.push_back(e.replace(e.find('@'), 1, dir.Path()));
        Velmar v(dir, {"my doc.txt"}, {StartOptions::Input::Terminal, env, "", ""});
        ASSERT_TRUE(v.WaitForPage());
        GoTo(v, 10);
        v.Key(key::CtrlD);
        // The screen comes back without the bar; raw mode is applied again.
        Status noBar = StatusAt("my doc.txt", 10, 100);
        noBar.bar = false;
        EXPECT_EQ(v.ScreenWhen(PageScreen(doc.shown, 10, noBar)), PageScreen(doc.shown, 10, noBar));
        std::string expected = c.args;
        expected.replace(expected.find('@'), 1, dir.File("my doc.txt"));
        EXPECT_EQ(Take(dir, "args.out"), expected);
        const std::string stty = Take(dir, "stty.out");
        EXPECT_NE(stty.find("-icanon"), std::string::npos) << stty;  // raw while the command runs
        EXPECT_NE(stty.find("-echo "), std::string::npos) << stty;
        EXPECT_EQ(v.SettingsNow().c_lflag & (ICANON | ECHO), 0u);
        // The program ignores SIGPIPE and SIGXFSZ and catches the ending
        // signals; the command gets every one of them at its default.
        const unsigned long long ignored = std::stoull(Take(dir, "sigign.out"), nullptr, 16);
        for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP, SIGINT, SIGQUIT})
            EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " ignored in the command";
        EXPECT_TRUE(dir.Exists("my doc.txt.ans"));
        v.Key(key::Down);
        const Pages pages{"my doc.txt", doc, {}};
        EXPECT_EQ(v.ScreenWhen(pages.At(11)), pages.At(11));
        v.Quit();
    }
}

TEST(Download, ANestedLevelHandsOverItsOwnDocument) {
    RunDir dir;
    WriteRecorder(dir, "velmar-record");
    dir.WriteIni(Settings("25", "", dir.File("velmar-record")));
    dir.Write("main.txt", "[[sub:child.txt|Child]]\n");
    dir.Write("sub/child.txt", "Child 01\n");
    Velmar v(dir, {"main.txt"});
    ASSERT_TRUE(v.WaitForPage());
    v.Key(key::Enter);
    ASSERT_TRUE(v.WaitRow(1, "Child 01"));
    v.Key(key::CtrlD);
    ASSERT_TRUE(v.WaitRow(1, "Child 01"));
    EXPECT_EQ(Take(dir, "args.out"), "[-bf]\n[" + dir.File("sub/child.txt") + "]\n");
    Take(dir, "stty.out");
    Take(dir, "sigign.out");
    v.Quit(2);
}

// Nothing to start, a command that cannot be started, a document gone: the
// pager carries on, and a failed start runs none of the program's own
// shutdown work (which would erase the converted file).
TEST(Download, NothingToRunLeavesThePagerAsItWas) {
    struct Case {
        const char* name;
        std::string command;
        bool removeDocument;
    };
    const Case cases[] = {
        {"empty command", "", false},
        {"command that cannot start", "/nonexistent/velmar-sz", false},
        {"document gone", "RECORDER", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        WriteRecorder(dir, "velmar-record");
        dir.Write("velmar.ini", Settings("25", "", c.command == "RECORDER" ? dir.File("velmar-record") : c.command));
        const HundredLines d(dir);
        Velmar v(dir, {"d.txt"});
        ASSERT_TRUE(v.WaitForPage());
        GoTo(v, 10);
        std::string page = d.pages.At(10);
        if (c.removeDocument) std::remove(dir.File("d.txt").c_str());
        v.Key(key::CtrlD);
        const std::string now = v.ScreenWhen(page, 300);
        EXPECT_EQ(now.substr(0, 24 * 81), page.substr(0, 24 * 81));
        EXPECT_EQ(Take(dir, "args.out"), "(not run)");
        EXPECT_TRUE(dir.Exists("d.txt.ans"));
        EXPECT_EQ(v.SettingsNow().c_lflag & (ICANON | ECHO), 0u);
        v.Key(key::Down);
        EXPECT_EQ(v.ScreenWhen(d.pages.At(11)), d.pages.At(11));
        v.Key(key::Esc);
        EXPECT_EQ(v.ExitCode(), 0);
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        auto expected = dir.Fixtures();
        if (c.removeDocument) expected.erase("d.txt");
        EXPECT_EQ(dir.Files(), expected);
    }
}

}  // namespace
}  // namespace e2e
