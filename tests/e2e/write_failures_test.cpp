// A write that fails (a file grown past the file-size limit, standard output
// a pipe whose reader has gone) ends the program through its fatal I/O path:
// not by the signal such a write raises, but with the terminal restored,
// every working and converted file erased, one line on standard error and
// exit status 1.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace e2e {
namespace {

// One line that begins with "velmar: " and, when given, names the file in
// quotes.
void ExpectOneReportLine(const std::string& text, const std::string& file = "") {
    EXPECT_EQ(text.substr(0, 8), "velmar: ") << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.empty() ? ' ' : text.back(), '\n') << text;
    if (!file.empty()) {
        EXPECT_NE(text.find("\"" + file + "\""), std::string::npos) << text;
    }
}

// The end of a run in which the file grown went past the size limit: exit
// status 1, the terminal's settings as before, only the fixtures left and one
// report line that names the file.
void ExpectSizeLimitEnd(Velmar& v, const RunDir& dir, const ErrorLog& errors, const std::string& grown) {
    EXPECT_EQ(v.ExitCode(), 1);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    EXPECT_EQ(dir.Files(), dir.Fixtures());
    ExpectOneReportLine(errors.Text(), dir.File(grown));
}

// A document of 220 KB under a limit of 64 KiB: its word-wrapped copy,
// the first file a conversion writes, cannot be written whole.
TEST(WriteFailures, AFileGrownPastTheSizeLimitEndsTheProgramAndErasesEveryFile) {
    const struct {
        const char* name;
        std::string argument;
        bool throughLink;
    } cases[] = {{"top level", "big.txt", false}, {"through a link", "main.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("main.txt", "[[big.txt|Big]] here\n" + NumberedLines(40, 2));
        dir.Write("big.txt", NumberedLines(20000, 1, "Line %05d"));
        ErrorLog errors;
        StartOptions options;
        options.fileSizeLimit = 64 * 1024;
        Velmar v(dir, {c.argument}, errors.Into(options));
        if (c.throughLink) {
            ASSERT_TRUE(v.WaitForPage());
            ASSERT_TRUE(dir.Exists("main.txt.ans"));
            v.Key(key::Enter);
        }
        ExpectSizeLimitEnd(v, dir, errors, "tmp.txt");
    }
}

// 4000 footnotes make a collection of about 68 KB, more than 64 KiB, while
// the converted text stays short enough to be written after it.
TEST(WriteFailures, AFootnoteCollectionGrownPastTheSizeLimitIsErasedToo) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "n((note))\n";
    RunDir dir;
    dir.WriteIni();
    dir.Write("notes.txt", text);
    ErrorLog errors;
    StartOptions options;
    options.fileSizeLimit = 64 * 1024;
    Velmar v(dir, {"notes.txt"}, errors.Into(options));
    ExpectSizeLimitEnd(v, dir, errors, "footnotes.txt");
}

// Standard output a pipe that the test closes once two levels are up: the
// next page drawn cannot be written.
TEST(WriteFailures, AClosedOutputPipeEndsTheProgramAndErasesEveryFile) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("main.txt", "[[sub:child.txt|Child]] first\n" + NumberedLines(40, 2));
    dir.Write("sub/child.txt", NumberedLines(30, 1, "Child %02d"));
    ErrorLog errors;
    StartOptions options;
    options.input = StartOptions::Input::Fifo;
    options.output = StartOptions::Output::Pipe;
    Velmar v(dir, {"main.txt"}, errors.Into(options));
    ASSERT_TRUE(v.PipeShows(kPageDrawn));
    const std::size_t mark = v.PipeOutput().size();
    v.FeedInput(key::Enter);
    // The nested level's last page row, then its status line.
    ASSERT_TRUE(v.PipeShows("Child 24", mark));
    ASSERT_TRUE(v.PipeShows("child.txt", v.PipeOutput().find("Child 24", mark)));
    EXPECT_TRUE(dir.Exists("main.txt.ans"));
    EXPECT_TRUE(dir.Exists("sub/child.txt.ans"));
    v.ClosePipe();
    v.FeedInput(key::Down);
    EXPECT_EQ(v.ExitCode(), 1);
    EXPECT_EQ(dir.Files(), dir.Fixtures());
    ExpectOneReportLine(errors.Text());
}

}  // namespace
}  // namespace e2e
