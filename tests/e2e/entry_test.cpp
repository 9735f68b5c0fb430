// The program from its command line to its exit: usage text, missing
// documents, the working files left behind, every way of ending (Esc, end of
// input, hang-up, signals), document paths at the file routines' 255-byte
// limit and two runs converting in one directory at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

void ExpectCleanEnd(Velmar& v, const RunDir& dir, int code = 0) {
    EXPECT_EQ(v.ExitCode(), code);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    EXPECT_EQ(dir.Files(), dir.Fixtures());
}

TEST(Entry, WithoutArgumentsShowsTheUsageText) {
    RunDir dir;
    Velmar v(dir, {});
    EXPECT_EQ(v.ExitCode(), 0);
    EXPECT_EQ(v.ScreenWhen(ScreenOf({"Convert a Tembrel/Markup File to .ANS (ANSI)", "  Usage:",
                                     "    velmar <input_file> <output_file>"})),
              ScreenOf({"Convert a Tembrel/Markup File to .ANS (ANSI)", "  Usage:",
                        "    velmar <input_file> <output_file>"}));
    EXPECT_NE(v.Output().find("Convert a Tembrel/Markup File to .ANS (ANSI)\r\n  Usage:\r\n"
                              "    velmar <input_file> <output_file>\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    EXPECT_EQ(dir.Files(), dir.Fixtures());
}

TEST(Entry, AMissingDocumentIsReportedAndNothingElseIsDone) {
    // An empty argument names the start directory itself, a directory.
    for (const std::string arg : {"absent.txt", "", "sub"}) {
        SCOPED_TRACE("argument \"" + arg + "\"");
        RunDir dir;
        dir.Write("sub/other.txt", "x\n");
        dir.Write("velmar_tags.ini", Tags());
        Velmar v(dir, {arg});
        EXPECT_EQ(v.ExitCode(), 0);
        EXPECT_NE(v.Output().find("File doesn't exist. Exiting \r\n"), std::string::npos);
        EXPECT_EQ(v.ScreenWhen(ScreenOf({"File doesn't exist. Exiting"})), ScreenOf({"File doesn't exist. Exiting"}));
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
}

TEST(Entry, AnAbsoluteArgumentIsStillTakenFromTheProgramsDirectory) {
    RunDir dir;
    dir.Write("velmar.ini", Settings());
    dir.Write("doc.txt", "Only line\n");
    Velmar v(dir, {"/doc.txt"});
    ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
    EXPECT_EQ(v.ScreenWhen(PageScreen({"Only line"}, 1, StatusAt("doc.txt", 1, 1))),
              PageScreen({"Only line"}, 1, StatusAt("doc.txt", 1, 1)));
    EXPECT_EQ(dir.Read("doc.txt.ans"), "Only line\n");
    v.Quit();
}

TEST(Entry, EscClearsTheScreenAndRemovesEveryWorkingFileAndALeftoverTmpAns) {
    RunDir dir;
    dir.Write("velmar_tags.ini", Tags());
    dir.Write("velmar.ini", Settings());
    dir.Write("doc.txt", "Note((a note))\n");
    dir.Write("tmp.ans", "left over\n");
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
    EXPECT_EQ(dir.Read("doc.txt.ans"), "Note\x1b[1;36m1\x1b[0;37m\n\n1) |11a note|07\n");
    EXPECT_FALSE(dir.Exists("tmp.txt"));
    EXPECT_FALSE(dir.Exists("footnotes.txt"));
    // The terminal is raw while the pager runs.
    EXPECT_EQ(v.SettingsNow().c_lflag & (ICANON | ECHO | ISIG), 0u);
    v.Key(key::Esc);
    EXPECT_EQ(v.ExitCode(), 0);
    EXPECT_EQ(v.ScreenWhen(ScreenOf({})), ScreenOf({}));
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    auto expected = dir.Fixtures();
    expected.erase("tmp.ans");
    EXPECT_EQ(dir.Files(), expected);
}

TEST(Entry, AConvertedFileThatCannotBeCreatedEndsTheProgramWithAMessage) {
    RunDir dir;
    dir.Write("doc.txt", "Text\n");
    std::filesystem::create_directory(dir.File("doc.txt.ans"));  // in the way of the converted file
    Velmar v(dir, {"doc.txt"});
    EXPECT_EQ(v.ExitCode(), 0);
    EXPECT_NE(v.Output().find("Error opening/creating files.\r\n"), std::string::npos);
    EXPECT_EQ(v.ScreenWhen(ScreenOf({"Error opening/creating files."})), ScreenOf({"Error opening/creating files."}));
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    // The word-wrapped copy stays behind, as the conversion leaves it.
    auto expected = dir.Fixtures();
    expected.insert("tmp.txt");
    EXPECT_EQ(dir.Files(), expected);
}

// ---- Ending without Esc --------------------------------------------------------

// A document whose first line links to a second one, so that two levels are
// open.
void WriteTwoLevels(RunDir& dir) {
    dir.Write("velmar_tags.ini", Tags());
    dir.Write("velmar.ini", Settings("25", "", "", "-bf"));
    dir.Write("main.txt", "[[sub:child.txt|Child]] first\n" + NumberedLines(40, 2));
    dir.Write("sub/child.txt", NumberedLines(30, 1, "Child %02d"));
}

TEST(EndOfInput, ClosedInputAtStartEndsTheProgramNormally) {
    RunDir dir;
    WriteTwoLevels(dir);
    Velmar v(dir, {"main.txt"}, {StartOptions::Input::Null, {}, "", ""});
    ExpectCleanEnd(v, dir);
    EXPECT_NE(v.Output().find("CTRL-Z:Help"), std::string::npos);  // the page was drawn first
}

// Input that ends while a key is awaited anywhere: in the key loop of a
// nested level, in the prompts, in the pauses and on the help screen.
TEST(EndOfInput, EveryWaitForAKeyGivesUpAndBothLevelsEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // sent in the nested level
    };
    const Case cases[] = {
        {"key loop", {}},
        {"search prompt", {key::CtrlF, "ab"}},
        {"go-to-line prompt", {key::CtrlJ, "1"}},
        {"space pause", {key::Space}},
        {"link target pause", {key::CtrlU}},
        {"help screen", {key::CtrlZ}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        WriteTwoLevels(dir);
        dir.Write("help.ans", "Help text\r\n");
        dir.Write("velmar.ini", Settings("25", dir.File("help.ans")));
        Velmar v(dir, {"main.txt"}, {StartOptions::Input::Fifo, {}, "", ""});
        ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
        v.Key(key::Enter);
        ASSERT_TRUE(v.WaitRow(1, "Child 01"));
        EXPECT_TRUE(dir.Exists("main.txt.ans"));
        EXPECT_TRUE(dir.Exists("sub/child.txt.ans"));
        v.Keys(c.keys);
        v.CloseInput();
        ExpectCleanEnd(v, dir);
    }
}

// A key whose sequence the input's end cut short (ESC "[6" without its "~")
// is decoded as the input ends: it still acts before the program ends.
TEST(EndOfInput, AKeyDecodedAsTheInputEndsStillActs) {
    RunDir dir;
    dir.Write("velmar.ini", Settings());
    dir.Write("doc.txt", NumberedLines(100));
    Velmar v(dir, {"doc.txt"}, {StartOptions::Input::Fifo, {}, "", ""});
    ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
    EXPECT_EQ(v.Output().find("Line 025"), std::string::npos);
    v.FeedInput("\x1b[6");
    v.CloseInput();
    ExpectCleanEnd(v, dir);
    EXPECT_NE(v.Output().find("Line 025"), std::string::npos) << "PgDn was dropped";
}

TEST(EndOfInput, AHungUpTerminalEndsTheProgramAndRemovesItsFiles) {
    RunDir dir;
    WriteTwoLevels(dir);
    Velmar v(dir, {"main.txt"});
    ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
    v.Key(key::Enter);
    ASSERT_TRUE(v.WaitRow(1, "Child 01"));
    v.HangUp();
    // The hang-up comes as end of input and as SIGHUP, whichever is seen
    // first: a normal end or the signal's.
    const int code = v.ExitCode();
    EXPECT_TRUE(code == 0 || code == 128 + SIGHUP) << code;
    EXPECT_EQ(dir.Files(), dir.Fixtures());
}

TEST(Signals, TerminationRestoresTheTerminalAndLeavesNoConvertedFile) {
    // Raw mode keeps the keyboard from sending SIGINT and SIGQUIT, but
    // another process still can.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        RunDir dir;
        WriteTwoLevels(dir);
        Velmar v(dir, {"main.txt"});
        ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
        v.Key(key::Enter);
        ASSERT_TRUE(v.WaitRow(1, "Child 01"));
        v.Signal(sig);
        ExpectCleanEnd(v, dir, 128 + sig);
    }
}

// ---- Paths at the 255-byte limit --------------------------------------------

// A document name that makes the whole path `length` bytes long; empty when
// the scratch directory's own path is too long for that.
std::string NameForPathLength(const RunDir& dir, std::size_t length) {
    if (dir.Path().size() + 5 > length) return "";
    return std::string(length - dir.Path().size() - 4, 'd') + ".txt";
}

TEST(LongPaths, A254BytePathIsShownAndItsConvertedFileIsTheNameWithADot) {
    RunDir dir;
    const std::string name = NameForPathLength(dir, 254);
    if (name.empty()) GTEST_SKIP() << "temporary directory path too long";
    ASSERT_EQ(dir.File(name).size(), 254u);
    dir.Write(name, "Long path\n");
    Velmar v(dir, {name});
    ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
    EXPECT_EQ(v.RowWhen(1, Padded("Long path", 79) + " "), Padded("Long path", 79) + " ");
    // ".ans" appended and cut to 255 bytes leaves "."
    EXPECT_EQ(dir.Read(name + "."), "Long path\n");
    EXPECT_EQ(dir.Read(name), "Long path\n");
    v.Quit();
    EXPECT_EQ(dir.Read(name), "Long path\n");
}

TEST(LongPaths, A255BytePathWhoseConvertedNameIsTheDocumentIsLeftAlone) {
    RunDir dir;
    const std::string name = NameForPathLength(dir, 255);
    if (name.empty()) GTEST_SKIP() << "temporary directory path too long";
    ASSERT_EQ(dir.File(name).size(), 255u);
    dir.Write(name, "Do not touch\n");
    Velmar v(dir, {name});
    ExpectCleanEnd(v, dir);
    EXPECT_EQ(dir.Read(name), "Do not touch\n");
}

// ---- Documents named like the working files ----------------------------------

// The conversion writes tmp.txt over its input and erases a footnotes.txt
// before reading; a level's converted file is written over and erased. None
// of them may be a document being shown, however it is named.
TEST(WorkingFileNames, ADocumentNamedLikeAWorkingFileIsRefusedAndKept) {
    const struct {
        const char* argument;
        const char* file;
    } cases[] = {
        {"tmp.txt", "tmp.txt"},
        {"footnotes.txt", "footnotes.txt"},
        {"./tmp.txt", "tmp.txt"},
        {"sub/../footnotes.txt", "footnotes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        RunDir dir;
        dir.Write("velmar_tags.ini", Tags());
        dir.Write("velmar.ini", Settings());
        dir.Write("sub/other.txt", "x\n");
        const std::string bytes = "Keep((a note)) these bytes\n";
        dir.Write(c.file, bytes);
        TempDir errors;
        StartOptions options;
        options.stderrFile = errors.File("stderr");
        Velmar v(dir, {c.argument}, options);
        ExpectCleanEnd(v, dir, 1);
        EXPECT_EQ(dir.Read(c.file), bytes);
        EXPECT_EQ(errors.Read("stderr"), "velmar: cannot show " + dir.File(c.argument) +
                                             ": it is the conversion's working file " + c.file + "\n");
    }
}

TEST(WorkingFileNames, ALinkToADocumentThatCannotBeConvertedDoesNothing) {
    // Converting y would write y.ans, the document that holds the link.
    // (A tmp.txt or footnotes.txt is no longer there by then: the outer
    // document's conversion used them.)
    for (const std::string target : {"y", "sub:..:y"}) {
        SCOPED_TRACE(target);
        RunDir dir;
        dir.Write("velmar_tags.ini", Tags());
        dir.Write("velmar.ini", Settings());
        dir.Write("sub/other.txt", "x\n");
        const std::string outer = "[[" + target + "|Go]] there\n";
        dir.Write("y.ans", outer);
        dir.Write("y", "Inner y\n");
        Velmar v(dir, {"y.ans"});
        ASSERT_TRUE(v.WaitFor("CTRL-Z:Help"));
        const std::string page = PageScreen({"Go there"}, 1, StatusAt("Link: " + target, 1, 1));
        EXPECT_EQ(v.ScreenWhen(page), page);
        const std::size_t mark = v.Mark();
        v.Key(key::Enter);
        EXPECT_TRUE(v.WritesAfter(mark, "CTRL-Z:Help"));  // the page is drawn again
        EXPECT_EQ(v.ScreenWhen(page), page);
        EXPECT_EQ(dir.Read("y.ans"), outer);
        EXPECT_EQ(dir.Read("y"), "Inner y\n");
        v.Quit();
        EXPECT_EQ(dir.Read("y.ans"), outer);
    }
}

// ---- Two runs at once ----------------------------------------------------------

// A document of n lines, each with a footnote naming its document and line.
std::string FootnoteDoc(char tag, int n) {
    std::string s;
    char buf[64];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "%c %04d((note %c %04d))\n", tag, i, tag, i);
        s += buf;
    }
    return s;
}

std::string FootnoteDocConverted(char tag, int n) {
    std::string lines, notes;
    char buf[96];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(buf, sizeof buf, "%c %04d\x1b[1;36m%d\x1b[0;37m\n", tag, i, i);
        lines += buf;
        std::snprintf(buf, sizeof buf, "%d) |11note %c %04d|07\n", i, tag, i);
        notes += buf;
    }
    return lines + "\n" + notes;
}

TEST(Concurrency, TwoRunsInOneDirectoryEachGetOnlyTheirOwnFootnotes) {
    const int n = 3000;
    RunDir dir;
    dir.Write("velmar_tags.ini", Tags());
    dir.Write("velmar.ini", Settings());
    dir.Write("a.txt", FootnoteDoc('a', n));
    dir.Write("b.txt", FootnoteDoc('b', n));
    TempDir gate;
    const StartOptions together{StartOptions::Input::Terminal, {}, gate.File("go"), ""};
    Velmar a(dir, {"a.txt"}, together);
    Velmar b(dir, {"b.txt"}, together);
    gate.Write("go", "");
    ASSERT_TRUE(a.WaitFor("CTRL-Z:Help", 60000));
    ASSERT_TRUE(b.WaitFor("CTRL-Z:Help", 60000));
    EXPECT_TRUE(dir.Read("a.txt.ans") == FootnoteDocConverted('a', n)) << "a.txt.ans mixed up";
    EXPECT_TRUE(dir.Read("b.txt.ans") == FootnoteDocConverted('b', n)) << "b.txt.ans mixed up";
    EXPECT_TRUE(a.WaitRow(1, "a 00011"));
    EXPECT_TRUE(b.WaitRow(1, "b 00011"));
    a.Key(key::Esc);
    b.Key(key::Esc);
    EXPECT_EQ(a.ExitCode(), 0);
    EXPECT_EQ(b.ExitCode(), 0);
    EXPECT_EQ(dir.Files(), dir.Fixtures());
}

}  // namespace
}  // namespace e2e
