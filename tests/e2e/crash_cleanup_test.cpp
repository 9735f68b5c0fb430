// A crash in the middle of a conversion: the program's own crash path erases
// the conversion's working files (tmp.txt, footnotes.txt) and every open
// level's converted file before the signal ends it.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "opening_trace.h"

namespace e2e {
namespace {

// Each line has a footnote.
std::string NotedDoc() { return NumberedLines(300, 1, "Line %03d((a note on a line))"); }

// Sends sig to the program's main thread. A signal sent to the whole
// process passes over a stopped thread: under an emulator it would go to
// one of the emulator's own threads, which cannot handle it for the program.
void SignalMainThread(const Velmar& v, int sig) { ::syscall(SYS_tgkill, v.Pid(), v.Pid(), sig); }

// The conversion's first opening of footnotes.txt, for the first footnote:
// by then the wrapped copy and the converted file are there too.
OpeningTrace AtTheFirstFootnote(const RunDir& dir) { return OpeningTrace({dir.File("footnotes.txt")}, 1); }

TEST(CrashCleanup, ACrashDuringAConversionLeavesNoWorkingOrConvertedFile) {
    const std::string notHere = TracingUnavailable();
    if (!notHere.empty()) GTEST_SKIP() << notHere;
    const struct {
        const char* name;
        int sig;
        bool throughLink;  // the document with footnotes is a nested level's
    } cases[] = {
        {"SIGSEGV at the top", SIGSEGV, false},
        {"SIGABRT at the top", SIGABRT, false},
        {"SIGSEGV through a link", SIGSEGV, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDir dir;
        dir.WriteIni();
        dir.Write("long.txt", NotedDoc());
        dir.Write("main.txt", "[[long.txt|Long]]\n");
        // A core file, where one is written, lands outside the run directory.
        TempDir elsewhere;
        StartOptions options;
        options.workDir = elsewhere.Path();
        // Keys from a FIFO: Enter is sent without waiting for its answer,
        // which comes only once the conversion is over.
        options.input = StartOptions::Input::Fifo;
        ErrorLog errors;
        const OpeningTrace converting = AtTheFirstFootnote(dir);
        Velmar v(dir, {c.throughLink ? "main.txt" : "long.txt"}, errors.Into(converting.Into(options)));
        if (c.throughLink) {
            ASSERT_TRUE(v.WaitForPage());
            v.FeedInput(key::Enter);
        }
        ASSERT_TRUE(converting.Stopped(v)) << "the conversion did not come to its footnotes";
        EXPECT_TRUE(dir.Exists("tmp.txt"));
        EXPECT_TRUE(dir.Exists("footnotes.txt"));
        EXPECT_TRUE(dir.Exists("long.txt.ans"));
        SignalMainThread(v, c.sig);
        converting.LetGo(v);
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
