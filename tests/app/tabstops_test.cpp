// The tab stops' one pass against exact outputs of tricky lines, and against
// the rule as first written (the reference conversion's loop) on random ones.
#include "app/tabstops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "app/reference_convert.h"

using namespace std::string_literals;

namespace {

std::string Repeat(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

std::string Expanded(std::string line) {
    tabstops::Expand(line);
    return line;
}

std::string ReferenceExpanded(std::string line) {
    reference::ReferenceExpandTabStops(line);
    return line;
}

// A head of N bytes without "|" in front of a tail: the tail's positions
// start at N + 1.
std::string At(std::size_t n, const std::string& tail) { return std::string(n, 'a') + tail; }

TEST(TabStops, TrickyLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"x", "x"},
        // Each position modulo 4; at a multiple of 4 nothing is inserted.
        {"|TB", "   "},
        {"a|TB", "a  "},
        {"ab|TB", "ab "},
        {"abc|TB", "abc"},
        {"abcd|TB", "abcd   "},
        {"abc|TBd", "abcd"},
        // Case counts, and the marker is three bytes.
        {"|tb|Tb|tB|T B", "|tb|Tb|tB|T B"},
        {"|", "|"},
        {"|T", "|T"},
        {"TB", "TB"},
        {"T|TB", "T  "},
        {"\0|TB\xff"s, "\0  \xff"s},
        // Runs of "|": only the last one before "TB" belongs to the marker.
        {"||TB", "|  "},
        {"|||TB", "|| "},
        {"||||TB", "|||"},
        {"|||||TB", "||||   "},
        {"||||||||", "||||||||"},
        {"||TB|TB", "|  "},
        // Markers one after the other: the first pads to 4, the rest at 4
        // insert nothing.
        {"|TB|TB", "   "},
        {"|TB|TB|TB", "   "},
        {"|TB|TBx|TB", "   x   "},
        // A removal that inserts nothing joins bytes into a new "|TB"...
        {"xx||TBTB", "xx "},
        {"a|T|TBB", "a  "},
        {"xx||TBTB|TB", "xx "},
        {"|TBxxx||TBTB", "   xxx "},
        {"abc|T|TBBTB", "abc|T  BTB"},
        // ... and one that inserts blanks cannot.
        {"x||TBTB", "x| TB"},
        {"ab|T|TBB", "ab|T   B"},
        // Positions past 1020, and past 65536.
        {At(1019, "|TB"), At(1019, "")},
        {At(1020, "|TB"), At(1020, "   ")},
        {At(1021, "|TB"), At(1021, "  ")},
        {At(1022, "|TB"), At(1022, " ")},
        {At(1023, "|TB"), At(1023, "")},
        {At(1022, "||TBTB"), At(1022, " ")},
        {At(1021, "|T|TBBx"), At(1021, "  x")},
        {At(65535, "|TB"), At(65535, "")},
        {At(65536, "|TB"), At(65536, "   ")},
        {At(65537, "|TBx|TB"), At(65537, "  x   ")},
        // Many stops running past 1020.
        {Repeat("|X|TB", 300), "|X " + Repeat("|X  ", 299)},
        {Repeat("abc|TB", 300), "abc" + Repeat("abc ", 299)},
        {Repeat("|TB", 1000), "   "},
        {Repeat("||TBTB", 400), "|  TB" + Repeat("| TB", 399)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Expanded(in), out) << in;
        EXPECT_EQ(ReferenceExpanded(in), out) << in;  // the table is the rule as first written
    }
}

TEST(TabStops, ReturnsWhereTheRewriteBegins) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"ab|tbcd", std::string::npos},
        {"ab|TBcd|TB", 2},
        {"abc|TB", 3},
        {"ab||TBTB", 2},    // the removal at 3 made a "|TB" at 2
        {"a|T|TBB", 1},     // the removal at 3 made a "|TB" at 1
        {"ab|T|TBB", 4},    // the blanks keep the bytes apart
        {"abc||TBTB", 4},   // the blanks keep the bytes apart
        {"xx||TBTB|TB", 2},
    };
    for (const auto& [in, from] : cases) {
        std::string line = in;
        EXPECT_EQ(tabstops::Expand(line), from) << in;
    }
}

// Pieces that make markers, near misses, joins and runs of "|" often.
const char* const kPieces[] = {"|", "|", "T", "B", "|TB", "|TB", "|T", "TB", "||", "x", "ab", " ", "|tb", "b", "t"};

TEST(TabStops, RandomLinesAgainstTheRule) {
    std::mt19937 rng(20240611);
    auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 30000; ++round) {
        std::string line;
        if (below(10) == 0) line.assign(1000 + below(40), 'a');  // positions past 1020
        const std::size_t pieces = below(round < 20000 ? 12 : 200);
        for (std::size_t i = 0; i < pieces; ++i) line += kPieces[below(std::size(kPieces))];
        std::string fast = line, plain = line;
        const std::size_t from = tabstops::Expand(fast);
        reference::ReferenceExpandTabStops(plain);
        ASSERT_EQ(fast, plain) << "round " << round << ": " << line;
        // Before the returned position the line is as it was, and there it
        // differs (the pass rewrote it from the lowest "|TB" it expanded).
        const std::size_t found = line.find("|TB");
        if (found == std::string::npos) {
            ASSERT_EQ(from, std::string::npos) << line;
            continue;
        }
        ASSERT_LE(from, found) << line;
        ASSERT_LE(found, from + 2) << line;
        ASSERT_EQ(fast.compare(0, from, line, 0, from), 0) << line;
        ASSERT_TRUE(from == fast.size() || fast.compare(from, 3, line, from, 3) != 0) << line;
        ASSERT_LE(fast.size(), line.size());
    }
}

}  // namespace
