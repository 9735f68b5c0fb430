// Memory that runs out anywhere in a run, at its start or after many nested
// levels: the program either goes on, or ends with status 1 and one report
// line, its terminal restored and no working file left; never with an abort.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "harness.h"

namespace e2e {
namespace {

// The first bytes the program writes, when its console starts: a run that
// did not write them never reached the program's code (the system could
// not load it under the limit).
const std::string kConsoleStarted = "\x1b(U";

const std::string kOutOfMemory = "velmar: out of memory\n";

// A document that the conversion works on (a tag, a footnote) and that
// links to itself from its top line, so that Enter opens one more level.
const std::string kSelfLinked = "[[doc.txt|Again]] and <b>again</b>((a note))\nSecond line\n";

void Prepare(RunDir& dir) {
    dir.WriteIni();
    dir.Write("doc.txt", kSelfLinked);
}

// The program's peaks for one page shown without any limit.
Memory UnlimitedRun(const RunDir& dir) {
    Velmar v(dir, {"doc.txt"});
    if (!v.WaitForPage()) return {};
    const Memory m = MemoryOf(v.Pid());
    v.Quit();
    return m;
}

// Limits from 1 MiB, below what the system needs to load the program, to a
// little above its whole run, a page shown until the end of input: each run
// ends with 0 or with the report, or never reached the program's code.
TEST(MemoryLimits, EveryLimitOverAStartEndsWithThePageOrTheReport) {
    RunDir dir;
    Prepare(dir);
    const Memory unlimited = UnlimitedRun(dir);
    ASSERT_GT(unlimited.peakKiB, 0);
    if (!AddressLimitsApply(unlimited)) GTEST_SKIP() << "no address-space limit applies to this build's program";

    int shown = 0, outOfMemory = 0;
    for (long kib = 1024; kib <= unlimited.peakKiB + 256; kib += 32) {
        SCOPED_TRACE("limit " + std::to_string(kib) + " KiB");
        ErrorLog errors;
        StartOptions options = errors.Into();
        options.input = StartOptions::Input::Null;
        options.addressSpaceLimit = static_cast<unsigned long long>(kib) * 1024;
        Velmar v(dir, {"doc.txt"}, options);
        const int code = v.ExitCode();
        EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
        EXPECT_EQ(dir.Files(), dir.Fixtures());
        if (v.Output().find(kConsoleStarted) == std::string::npos) {
            // The system's loader may say why (glibc: "Cannot allocate TLS
            // block", status 127); an abort would be the program's.
            EXPECT_NE(code, 134) << errors.Text();
        } else if (code == 0) {
            EXPECT_NE(v.Output().find(kPageDrawn), std::string::npos) << "no page drawn";
            EXPECT_EQ(errors.Text(), "");
            ++shown;
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(errors.Text(), kOutOfMemory);
            ++outOfMemory;
        }
    }
    // The sweep reached both sides of the limit that the run needs.
    EXPECT_GT(shown, 0);
    EXPECT_GT(outOfMemory, 0);
}

std::size_t Occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Enter on the top line's link, far more often than a limit some levels
// above the first allows: the level that runs out ends the program with the
// report.
void ExpectTheReportAfterLevels(const RunDir& dir, const Memory& unlimited) {
    ErrorLog errors;
    StartOptions options = errors.Into();
    options.input = StartOptions::Input::Fifo;
    options.addressSpaceLimit = static_cast<unsigned long long>(unlimited.peakKiB + 24 * 1024) * 1024;
    Velmar v(dir, {"doc.txt"}, options);
    v.FeedInput(std::string(200, '\r'));
    v.CloseInput();
    EXPECT_EQ(v.ExitCode(), 1);
    EXPECT_EQ(errors.Text(), kOutOfMemory);
    EXPECT_EQ(TermiosDiff(v.SettingsBefore(), v.SettingsNow()), "");
    EXPECT_EQ(dir.Files(), dir.Fixtures());
    EXPECT_GE(Occurrences(v.Output(), kPageDrawn), 10u) << "pages drawn before memory ran out";
    ExpectNormalPen(v);
}

// Where no limit applies, the levels' resident memory is measured instead:
// about one page image (800 KB, and half as much again for a sanitizer's
// bookkeeping) per level, where a mapping of a whole huge page took 2 MiB.
void ExpectAboutOneImagePerLevel(const RunDir& dir) {
    constexpr int kLevels = 8;
    Velmar v(dir, {"doc.txt"});
    ASSERT_TRUE(v.WaitForPage());
    const long first = MemoryOf(v.Pid()).residentKiB;
    const std::string page =
        PageScreen({"Again and again1", "Second line", "", "1) a note"}, 1, StatusAt("Link: doc.txt", 1, 4));
    for (int level = 2; level <= 1 + kLevels; ++level) {
        const std::size_t mark = v.Mark();
        v.Key(key::Enter);
        ASSERT_TRUE(v.WritesAfter(mark, kPageDrawn)) << "level " << level;
        EXPECT_EQ(v.ScreenWhen(page), page);
    }
    const long perLevel = (MemoryOf(v.Pid()).residentKiB - first) / kLevels;
    EXPECT_LE(perLevel, 1600) << "KiB resident per nested level";
    v.Quit(1 + kLevels);
}

// A document that links to itself, followed again and again.
TEST(MemoryLimits, NestedLevelsUnderALimitEndWithTheReport) {
    RunDir dir;
    Prepare(dir);
    const Memory unlimited = UnlimitedRun(dir);
    ASSERT_GT(unlimited.peakKiB, 0);
    if (AddressLimitsApply(unlimited))
        ExpectTheReportAfterLevels(dir, unlimited);
    else
        ExpectAboutOneImagePerLevel(dir);
}

}  // namespace
}  // namespace e2e
