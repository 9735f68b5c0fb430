// A crash in the middle of a conversion: the program's own crash path erases
// the conversion's working files (tmp.txt, footnotes.txt) and every open
// level's converted file before the signal ends it.
#include <signal.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

// Long enough that its conversion is caught with all its files there: each
// line has a footnote.
std::string LongNotedDoc() { return NumberedLines(100000, 1, "Line %06d((a note on a line of a long document))"); }

// Waits until the conversion has written some of the converted file and of
// the footnotes, with the wrapped copy still there; false when it never
// does.
bool ConvertsWithAllItsFiles(Velmar& v, const RunDir& dir, const std::string& converted) {
    return v.WaitUntil([&] { return dir.Exists("tmp.txt") && dir.Exists("footnotes.txt") && dir.Exists(converted); });
}

TEST(CrashCleanup, ACrashDuringAConversionLeavesNoWorkingOrConvertedFile) {
    const struct {
        const char* name;
        int sig;
        bool throughLink;  // the long document is a nested level's
    } cases[] = {
        {"SIGSEGV at the top", SIGSEGV, false},
        {"SIGABRT at the top", SIGABRT, false},
        {"SIGSEGV through a link", SIGSEGV, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("long.txt", LongNotedDoc());
        dir.Write("main.txt", "[[long.txt|Long]]\n");
        // A core file, where one is written, lands outside the run directory.
        TempDir elsewhere;
        StartOptions options;
        options.workDir = elsewhere.Path();
        // Keys from a FIFO: Enter is sent without waiting for its answer,
        // which comes only once the conversion is over.
        options.input = StartOptions::Input::Fifo;
        ErrorLog errors;
        Velmar v(dir, {c.throughLink ? "main.txt" : "long.txt"}, errors.Into(options));
        if (c.throughLink) {
            ASSERT_TRUE(v.WaitForPage());
            v.FeedInput(key::Enter);
        }
        ASSERT_TRUE(ConvertsWithAllItsFiles(v, dir, "long.txt.ans")) << "the conversion was not caught in its middle";
        v.Signal(c.sig);
        const int code = v.ExitCode();
        // A sanitizer reports SIGSEGV itself and ends the program with 1.
        const bool reported = errors.Text().find("Sanitizer") != std::string::npos;
        EXPECT_EQ(code, reported ? 1 : 128 + c.sig);
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        EXPECT_EQ(dir.Files(), dir.Fixtures());
    }
}

}  // namespace
}  // namespace e2e
