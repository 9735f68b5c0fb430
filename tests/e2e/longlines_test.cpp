// A document line of any length is word-wrapped from pieces of a bounded
// size, so that a line of 40 MB takes no more memory than a short document
// does: under an address-space limit close to what a short document needs,
// it still shows its first page.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

// Starts the program on the document, waits for the expected first page,
// takes the program's memory peaks and ends it.
Memory FirstPage(const RunDir& dir, const std::string& name, const std::string& expected, StartOptions options = {}) {
    SCOPED_TRACE(name);
    ErrorLog errors;
    Velmar v(dir, {name}, errors.Into(options));
    if (v.WaitForPage(60000))
        EXPECT_EQ(v.ScreenWhen(expected, 5000), expected);
    else
        ADD_FAILURE() << "no page shown";
    const Memory m = MemoryOf(v.Pid());
    v.Quit();
    EXPECT_EQ(errors.Text(), "");
    return m;
}

// One line of 40 MiB without a blank: the wrap cuts it into rows of 79
// bytes, each unlike its neighbours.
std::string FortyMegabyteLine() {
    const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string line;
    line.reserve(40u << 20);
    while (line.size() + pattern.size() <= (40u << 20)) line += pattern;
    return line;
}

TEST(LongLines, AFortyMegabyteLineShowsItsFirstPageInTheMemoryOfAShortDocument) {
    RunDir dir;
    dir.WriteIni();
    dir.Write("short.txt", NumberedLines(30));
    const std::string line = FortyMegabyteLine();
    dir.Write("long.txt", line + "\n");
    std::vector<std::string> pieces;  // as many as the page image holds
    for (std::size_t at = 0; pieces.size() < 5000; at += 79) pieces.push_back(line.substr(at, 79));

    const std::string shortPage = PageScreen(LinesOf(NumberedLines(30)), 1, StatusAt("short.txt", 1, 30));
    const std::string longPage = PageScreen(pieces, 1, StatusAt("long.txt", 1, 5000));
    const Memory small = FirstPage(dir, "short.txt", shortPage);
    ASSERT_GT(small.peakKiB, 0);
    ASSERT_GT(small.residentKiB, 0);

    // The margin: far below the 40 MB that a line read whole would take.
    const long marginKiB = 16 * 1024;
    // Where no limit can apply, the resident peaks are compared instead.
    if (AddressLimitsApply(small)) {
        StartOptions options;
        options.addressSpaceLimit = static_cast<unsigned long long>(small.peakKiB + marginKiB) * 1024;
        FirstPage(dir, "long.txt", longPage, options);
    } else {
        const Memory big = FirstPage(dir, "long.txt", longPage);
        EXPECT_LE(big.residentKiB, small.residentKiB + marginKiB)
            << "short document " << small.residentKiB << " KiB resident";
    }
}

}  // namespace
}  // namespace e2e
