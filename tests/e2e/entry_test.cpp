// The program from its command line to its exit: usage text, missing
// documents, the working files left behind, every way of ending (Esc, end of
// input, hang-up, signals), document and program paths at the file
// routines' 255-byte limit, documents that are working files, and two runs
// converting in one directory at once.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include "harness.h"
#include "opening_trace.h"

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
        EXPECT_EQ(v.ExitCode(), 1);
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
    ASSERT_TRUE(v.WaitForPage());
    EXPECT_EQ(v.ScreenWhen(PageScreen({"Only line"}, 1, StatusAt("doc.txt", 1, 1))),
              PageScreen({"Only line"}, 1, StatusAt("doc.txt", 1, 1)));
    EXPECT_EQ(dir.Read("doc.txt.ans"), "Only line\n");
    v.Quit();
}

TEST(Entry, EscClearsTheScreenAndRemovesEveryWorkingFileAndALeftoverTmpAns) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("doc.txt", "Note((a note))\n");
    dir.Write("tmp.ans", "left over\n");
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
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

// ---- Ending without Esc --------------------------------------------------------

// A document whose first line links to a second one, so that two levels are
// open.
void WriteTwoLevels(RunDir& dir) {
    dir.WriteIni();
    dir.Write("main.txt", "[[sub:child.txt|Child]] first\n" + NumberedLines(40, 2));
    dir.Write("sub/child.txt", NumberedLines(30, 1, "Child %02d"));
}

TEST(EndOfInput, ClosedInputAtStartEndsTheProgramNormally) {
    RunDir dir;
    WriteTwoLevels(dir);
    Velmar v(dir, {"main.txt"}, {StartOptions::Input::Null, {}, "", ""});
    ExpectCleanEnd(v, dir);
    EXPECT_NE(v.Output().find(kPageDrawn), std::string::npos);  // the page was drawn first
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
        ASSERT_TRUE(v.WaitForPage());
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
    ASSERT_TRUE(v.WaitForPage());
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
    ASSERT_TRUE(v.WaitForPage());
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
        ASSERT_TRUE(v.WaitForPage());
        v.Key(key::Enter);
        ASSERT_TRUE(v.WaitRow(1, "Child 01"));
        v.Signal(sig);
        ExpectCleanEnd(v, dir, 128 + sig);
        ExpectNormalPen(v);
    }
}

TEST(Signals, ACrashWhileAPageIsShownRestoresTheTerminalAndItsColours) {
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        RunDir dir;
        WriteTwoLevels(dir);
        const ErrorLog errors;  // a sanitizer's report of the crash
        Velmar v(dir, {"main.txt"}, errors.Into());
        ASSERT_TRUE(v.WaitForPage());
        v.Key(key::Enter);
        ASSERT_TRUE(v.WaitRow(1, "Child 01"));
        v.Signal(sig);
        // The status tells the signal, or is a sanitizer's: only the end counts.
        EXPECT_NE(v.ExitCode(), -1);
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        ExpectNormalPen(v);
    }
}

// ---- The terminal's size ------------------------------------------------------

// The pager draws a fixed 80x25 screen.
TEST(TerminalSize, ASmallerTerminalIsRefusedBeforeAnythingIsConverted) {
    const struct {
        unsigned short cols, rows;
        const char* size;
    } cases[] = {{80, 24, "80x24"}, {60, 20, "60x20"}, {79, 40, "79x40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", NumberedLines(100));
        const ErrorLog errors;
        StartOptions options = errors.Into();
        options.cols = c.cols;
        options.rows = c.rows;
        Velmar v(dir, {"doc.txt"}, options);
        ExpectRefused(v, dir, errors, std::string("velmar: the terminal is ") + c.size + "; it needs at least 80x25\n");
    }
}

// The command line is judged first: the usage text and a missing document
// are told as on any terminal.
TEST(TerminalSize, TheUsageTextAndAMissingDocumentComeFirst) {
    const struct {
        std::vector<std::string> args;
        int code;
        std::string row1;
    } cases[] = {{{}, 0, "Convert a Tembrel/Markup File to .ANS (ANSI)"}, {{"absent.txt"}, 1, "File doesn't exist. Exiting"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row1);
        RunDir dir;
        StartOptions options;
        options.cols = 60;
        options.rows = 20;
        Velmar v(dir, c.args, options);
        EXPECT_EQ(v.ExitCode(), c.code);
        EXPECT_EQ(v.RowWhen(1, Padded(c.row1, 60)), Padded(c.row1, 60));
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
}

// A larger terminal shows the 80x25 page in its top left corner; one whose
// size reads as 0 (nobody sized it) is taken as 80x25.
TEST(TerminalSize, ALargerOrUnsizedTerminalShowsThePage) {
    const struct {
        unsigned short cols, rows;
    } cases[] = {{120, 40}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", NumberedLines(100));
        StartOptions options;
        options.cols = c.cols;
        options.rows = c.rows;
        Velmar v(dir, {"doc.txt"}, options);
        ASSERT_TRUE(v.WaitForPage());
        const int width = v.Shown().Cols();
        std::string expected;
        for (const std::string& row : LinesOf(PageScreen(LinesOf(NumberedLines(100)), 1, StatusAt("doc.txt", 1, 100))))
            expected += Padded(row, static_cast<std::size_t>(width)) + "\n";
        for (int y = 26; y <= v.Shown().Rows(); ++y) expected += std::string(static_cast<std::size_t>(width), ' ') + "\n";
        EXPECT_EQ(v.ScreenWhen(expected), expected);
        v.Key(key::PgDn);
        EXPECT_TRUE(v.WaitRow(1, "Line 025"));
        v.Quit();
    }
}

// ---- Paths at the 255-byte limit --------------------------------------------

// A document name that makes the whole path `length` bytes long; empty when
// the scratch directory's own path is too long for that.
std::string NameForPathLength(const RunDir& dir, std::size_t length) {
    if (dir.Path().size() + 5 > length) return "";
    return std::string(length - dir.Path().size() - 4, 'd') + ".txt";
}

// The same through directories of 100 bytes, for paths longer than a file
// name may be.
std::string DeepNameForPathLength(const RunDir& dir, std::size_t length) {
    if (dir.Path().size() + 5 > length) return "";
    std::string name;
    std::size_t left = length - dir.Path().size();
    for (; left > 150; left -= 101) name += std::string(100, 's') + "/";
    return name + std::string(left - 4, 'd') + ".txt";
}

// The converted name is the document path with ".ans": from 252 bytes on it
// would be cut to 255 and name another file (at 255 the document itself).
TEST(LongPaths, ADocumentPathOf252To255BytesIsRefusedAndOf251IsShown) {
    const struct {
        std::size_t length;
        bool blocker;  // a file where the cut converted name points
    } cases[] = {{251, false}, {252, true}, {253, false}, {254, true}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RunDir dir;
        const std::string name = NameForPathLength(dir, c.length);
        if (name.empty()) GTEST_SKIP() << "temporary directory path too long";
        ASSERT_EQ(dir.File(name).size(), c.length);
        dir.Write("velmar.ini", Settings());
        dir.Write(name, "Long path\n");
        const std::string cut = (name + ".ans").substr(0, 255 - dir.Path().size());
        if (c.blocker) dir.Write(cut, "Not the converted file\n");
        ErrorLog errors;
        Velmar v(dir, {name}, errors.Into());
        if (c.length == 251) {
            ASSERT_TRUE(v.WaitForPage());
            const std::string page = PageScreen({"Long path"}, 1, StatusAt(name.substr(0, 79), 1, 1));
            EXPECT_EQ(v.ScreenWhen(page), page);
            EXPECT_EQ(dir.Read(name + ".ans"), "Long path\n");
            v.Quit();
            EXPECT_EQ(errors.Text(), "");
        } else {
            ExpectRefused(v, dir, errors, CannotShow(dir.File(name), "its converted name is longer than 255 bytes"));
        }
        EXPECT_EQ(dir.Read(name), "Long path\n");
        if (c.blocker) {
            EXPECT_EQ(dir.Read(cut), "Not the converted file\n");
        }
    }
}

TEST(LongPaths, AnExistingDocumentWhosePathIsLongerThan255BytesIsRefused) {
    const struct {
        std::size_t length;
        bool decoy;  // a document at the path's first 255 bytes
    } cases[] = {{256, true}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RunDir dir;
        const std::string name = DeepNameForPathLength(dir, c.length);
        if (name.empty()) GTEST_SKIP() << "temporary directory path too long";
        ASSERT_EQ(dir.File(name).size(), c.length);
        dir.Write("velmar.ini", Settings());
        dir.Write(name, "Too long\n");
        const std::string decoy = name.substr(0, 255 - dir.Path().size());
        if (c.decoy) dir.Write(decoy, "Decoy\n");
        ErrorLog errors;
        Velmar v(dir, {name}, errors.Into());
        ExpectRefused(v, dir, errors, CannotShow(dir.File(name), "its path is longer than 255 bytes"));
        EXPECT_EQ(dir.Read(name), "Too long\n");
        if (c.decoy) {
            EXPECT_EQ(dir.Read(decoy), "Decoy\n");
        }
    }
}

// The program's own files are at most 15 bytes longer than its directory
// (StartDir + "velmar_tags.ini"), so the directory may hold 240 bytes. Past
// that the program ends before it touches any file, also when its own path
// is so long that, cut at 255 bytes, it would name a parent directory: that
// directory's settings, document and tmp.ans are not the program's.
TEST(LongPaths, AProgramDirectoryOfMoreThan240BytesEndsTheProgramBeforeItUsesAnyFile) {
    const struct {
        const char* name;
        std::string parent;  // relative to the run directory, "" or ending in "/"
        std::size_t length;  // of the program's directory, its "/" included
        bool shown;
    } cases[] = {
        {"240 bytes", "", 240, true},
        {"241 bytes", "", 241, false},
        {"path cut at 255 bytes inside a parent", std::string(180, 'p') + "/", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        std::string start;  // the program's directory, relative
        if (c.length > 0) {
            if (dir.Path().size() + 2 > c.length) GTEST_SKIP() << "temporary directory path too long";
            start = c.parent + std::string(c.length - dir.Path().size() - c.parent.size() - 1, 'q') + "/";
        } else {
            if (dir.Path().size() + c.parent.size() > 240) GTEST_SKIP() << "temporary directory path too long";
            start = c.parent + std::string(100, 'q') + "/";
            ASSERT_GT(dir.File(start + "velmar").size(), 255u);
            // Cut at 255 bytes, the program's path ends inside the directory below the parent.
            ASSERT_EQ(dir.File(start).substr(0, 255).rfind('/'), dir.File(c.parent).size() - 1);
        }
        if (c.length > 0) {
            ASSERT_EQ(dir.File(start).size(), c.length);
        }
        for (const std::string& at : {c.parent, start}) {
            dir.Write(at + "velmar.ini", Settings());
            dir.Write(at + "velmar_tags.ini", Tags());
            dir.Write(at + "tmp.ans", "Left over in " + at + "\n");
        }
        dir.Write(c.parent + "d.txt", "The parent's document\n");
        dir.Write(start + "d.txt", "The program's document\n");
        dir.CopyProgram(start + "velmar");
        StartOptions options;
        options.program = start + "velmar";
        ErrorLog errors;
        Velmar v(dir, {"d.txt"}, errors.Into(options));
        if (c.shown) {
            ASSERT_TRUE(v.WaitForPage());
            const std::string page = PageScreen({"The program's document"}, 1, StatusAt("d.txt", 1, 1));
            EXPECT_EQ(v.ScreenWhen(page), page);
            v.Key(key::Esc);
            EXPECT_EQ(v.ExitCode(), 0);
            EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
            auto expected = dir.Fixtures();
            expected.erase(start + "tmp.ans");  // the program's own leftover goes
            EXPECT_EQ(dir.Files(), expected);
            EXPECT_EQ(errors.Text(), "");
        } else {
            ExpectRefused(v, dir, errors,
                          "velmar: cannot start: the program's directory " + dir.File(start) +
                              " is longer than 240 bytes\n");
            EXPECT_EQ(dir.Read(start + "tmp.ans"), "Left over in " + start + "\n");
        }
        EXPECT_EQ(dir.Read(c.parent + "tmp.ans"), "Left over in " + c.parent + "\n");
        EXPECT_EQ(dir.Read(c.parent + "d.txt"), "The parent's document\n");
    }
}

// ---- Documents named like the working files ----------------------------------

// The conversion writes tmp.txt over its input and erases a footnotes.txt
// before reading; a level's converted file is written over and erased, and
// so is tmp.ans when the program ends. None of them may be a document being
// shown, however it is named.
TEST(WorkingFileNames, ADocumentNamedLikeAWorkingFileIsRefusedAndKept) {
    const std::string working = "it is the conversion's working file ";
    const std::string erased = "it is the file tmp.ans, which the program erases when it ends";
    const struct {
        const char* argument;
        const char* file;
        std::string reason;  // "@" stands for the start directory
        const char* hardLink;  // a second name made for the file, or ""
    } cases[] = {
        {"tmp.txt", "tmp.txt", working + "tmp.txt", ""},
        {"footnotes.txt", "footnotes.txt", working + "footnotes.txt", ""},
        {"./tmp.txt", "tmp.txt", working + "tmp.txt", ""},
        {"sub/../footnotes.txt", "footnotes.txt", working + "footnotes.txt", ""},
        {"tmp.ans", "tmp.ans", erased, ""},
        {"./tmp.ans", "tmp.ans", erased, ""},
        {"sub/../tmp.ans", "tmp.ans", erased, ""},
        // Converting y would write over y.ans, the same file as y.
        {"y", "y", "its converted file @y.ans is a document being shown", "y.ans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        RunDir dir;
        dir.WriteIni();
        dir.Write("sub/other.txt", "x\n");
        const std::string bytes = "Keep((a note)) these bytes\n";
        dir.Write(c.file, bytes);
        if (*c.hardLink) {
            ASSERT_EQ(::link(dir.File(c.file).c_str(), dir.File(c.hardLink).c_str()), 0);
            dir.MarkFixtures();
        }
        std::string reason = c.reason;
        if (reason.find('@') != std::string::npos) reason.replace(reason.find('@'), 1, dir.Path());
        ErrorLog errors;
        Velmar v(dir, {c.argument}, errors.Into());
        ExpectRefused(v, dir, errors, CannotShow(dir.File(c.argument), reason));
        EXPECT_EQ(dir.Read(c.file), bytes);
        if (*c.hardLink) {
            EXPECT_EQ(dir.Read(c.hardLink), bytes);
        }
    }
}

// The working files are found beside the program, wherever it is started
// from: a tmp.txt or tmp.ans in the start directory is refused, and the
// working directory's own tmp.txt, footnotes.txt and tmp.ans are left alone.
TEST(WorkingFileNames, TheWorkingFilesAreThoseOfTheProgramsDirectoryNotOfTheWorkingDirectory) {
    TempDir elsewhere;
    const std::map<std::string, std::string> theirs = {
        {"tmp.txt", "Not the program's tmp.txt\n"},
        {"footnotes.txt", "Not the program's footnotes\n"},
        {"tmp.ans", "Not the program's tmp.ans\n"},
    };
    for (const auto& [name, bytes] : theirs) elsewhere.Write(name, bytes);
    StartOptions options;
    options.workDir = elsewhere.Path();
    const struct {
        const char* name;
        const char* reason;
    } ownFiles[] = {
        {"tmp.txt", "it is the conversion's working file tmp.txt"},
        {"tmp.ans", "it is the file tmp.ans, which the program erases when it ends"},
    };
    for (const auto& own : ownFiles) {
        SCOPED_TRACE(std::string("velmar ") + own.name);
        RunDir dir;
        dir.Write("velmar.ini", Settings());
        dir.Write(own.name, "Keep these bytes\n");
        ErrorLog errors;
        Velmar v(dir, {own.name}, errors.Into(options));
        ExpectRefused(v, dir, errors, CannotShow(dir.File(own.name), own.reason));
        EXPECT_EQ(dir.Read(own.name), "Keep these bytes\n");
    }
    {
        SCOPED_TRACE("velmar doc.txt");
        RunDir dir;
        dir.WriteIni();
        dir.Write("doc.txt", "Note((a note))\n");
        dir.Write("tmp.ans", "left over\n");
        Velmar v(dir, {"doc.txt"}, options);
        ASSERT_TRUE(v.WaitForPage());
        EXPECT_EQ(dir.Read("doc.txt.ans"), "Note\x1b[1;36m1\x1b[0;37m\n\n1) |11a note|07\n");
        v.Key(key::Esc);
        EXPECT_EQ(v.ExitCode(), 0);
        auto expected = dir.Fixtures();
        expected.erase("tmp.ans");
        EXPECT_EQ(dir.Files(), expected);
    }
    for (const auto& [name, bytes] : theirs) {
        EXPECT_EQ(elsewhere.Read(name), bytes) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.Path()), {}), 3);
}

TEST(WorkingFileNames, ALinkToADocumentThatCannotBeConvertedDoesNothing) {
    // Converting y would write y.ans, the document that holds the link.
    // (A tmp.txt or footnotes.txt is no longer there by then: the outer
    // document's conversion used them.)
    for (const std::string target : {"y", "sub:..:y"}) {
        SCOPED_TRACE(target);
        RunDir dir;
        dir.WriteIni();
        dir.Write("sub/other.txt", "x\n");
        const std::string outer = "[[" + target + "|Go]] there\n";
        dir.Write("y.ans", outer);
        dir.Write("y", "Inner y\n");
        Velmar v(dir, {"y.ans"});
        ASSERT_TRUE(v.WaitForPage());
        const std::string page = PageScreen({"Go there"}, 1, StatusAt("Link: " + target, 1, 1));
        EXPECT_EQ(v.ScreenWhen(page), page);
        const std::size_t mark = v.Mark();
        v.Key(key::Enter);
        EXPECT_TRUE(v.WritesAfter(mark, kPageDrawn));  // the page is drawn again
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

// The second run starts while the first converts: it waits for the first's
// conversion lock (held in its second try until the first has shown its
// page), then converts its own document through the same working files.
TEST(Concurrency, TwoRunsInOneDirectoryEachGetOnlyTheirOwnFootnotes) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const int n = 300;
    RunDir dir;
    dir.WriteIni();
    dir.Write("a.txt", FootnoteDoc('a', n));
    dir.Write("b.txt", FootnoteDoc('b', n));
    const OpeningTrace converting({dir.File("footnotes.txt")}, 1);
    Velmar a(dir, {"a.txt"}, converting.Into());
    ASSERT_TRUE(converting.Stopped(a)) << "the first run did not come to its footnotes";
    // Every try of a run's locks opens the program's directory once.
    const OpeningTrace waiting({dir.Path()}, 2);
    Velmar b(dir, {"b.txt"}, waiting.Into());
    ASSERT_TRUE(waiting.Stopped(b)) << "the second run did not wait";
    converting.LetGo(a);
    ASSERT_TRUE(a.WaitForPage());
    waiting.LetGo(b);
    ASSERT_TRUE(b.WaitForPage());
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
