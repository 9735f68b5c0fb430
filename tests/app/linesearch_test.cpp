// The conversion's marker search against plain twins: the start positions
// that MarkerStarts::Collect finds, on both of its paths, and the index of a
// WorkLine after each change, against a fresh Reset of the same line.
#include "app/linesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace linesearch;

std::size_t Below(std::mt19937& rng, std::size_t n) { return n ? rng() % n : 0; }

// Up to 12 distinct start bytes the vector scan runs where SSE2 is there,
// from 13 on the table: both give the positions of a plain loop over the
// bytes, whatever the bytes, the range and the markers' lengths.
TEST(MarkerStarts, CollectFindsThePositionsOfAPlainLoop) {
    std::mt19937 rng(20261217);
    for (std::size_t distinct : {1, 2, 11, 12, 13, 14, 40, 120}) {
        for (int round = 0; round < 200; ++round) {
            std::vector<unsigned char> bytes(256);
            std::iota(bytes.begin(), bytes.end(), 0);
            std::shuffle(bytes.begin(), bytes.end(), rng);
            MarkerStarts starts;
            std::set<unsigned char> upperStarts;
            std::vector<unsigned char> pool;  // start bytes as the markers give them, in either case
            for (unsigned char c : bytes) {
                if (upperStarts.size() == distinct) break;
                if (!upperStarts.insert(UpCase(c)).second) continue;
                pool.push_back(c);
                std::string marker(1 + Below(rng, 4), 'x');
                marker[0] = static_cast<char>(c);
                starts.Add(MarkerKey(marker));
            }
            ASSERT_EQ(upperStarts.size(), distinct);

            char s[kShort + 16];
            for (char& c : s)
                c = static_cast<char>(UpCase(Below(rng, 2) ? pool[Below(rng, pool.size())] : bytes[Below(rng, 256)]));
            const std::size_t begin = Below(rng, kShort + 1);
            const std::size_t end = begin + Below(rng, kShort + 1 - begin);
            std::uint8_t out[kShort];
            const std::size_t n = starts.Collect(s, begin, end, out);
            std::vector<std::uint8_t> expected;
            for (std::size_t i = begin; i < end; ++i)
                if (upperStarts.count(static_cast<unsigned char>(s[i]))) expected.push_back(static_cast<std::uint8_t>(i));
            ASSERT_EQ(std::vector<std::uint8_t>(out, out + n), expected)
                << distinct << " start bytes, positions " << begin << " to " << end;
        }
    }
}

// Pieces of markers, replacements and lines: few, so that they meet often.
const char* const kPieces[] = {"a", "A", "b", "<", ">", "(", ")", "|", "*", "T", "t", "B", " ",
                               "((", "))", "<b>", "</B>", "|TB", "|15", "x", "\xe4", "\xc4"};

std::string Pieces(std::mt19937& rng, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += kPieces[Below(rng, std::size(kPieces))];
    return s;
}

bool HoldsNoCase(const std::string& text, const std::string& part) {
    return Upper(ShortStr(text)).view().find(Upper(ShortStr(part)).view()) != std::string_view::npos;
}

// Every change a conversion makes, at random: replacements of markers and
// edits anywhere in the line (in and around the window's end too), each with
// a good or a bad guess at its first start position.
TEST(WorkLine, IndexAfterEachChangeIsThatOfAFreshReset) {
    std::mt19937 rng(20261218);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> markers;
        MarkerStarts starts;
        for (std::size_t tag = 0, n = 1 + Below(rng, 20); tag < n; ++tag) {
            markers.push_back(Pieces(rng, 1 + Below(rng, 3)));
            starts.Add(MarkerKey(markers.back()), tag);
        }
        std::string text = Pieces(rng, Below(rng, 150));
        WorkLine line(text, starts);
        line.Reset();
        for (int change = 0; change < 40; ++change) {
            std::string what;
            if (Below(rng, 3) == 0) {
                const std::string& m = markers[Below(rng, markers.size())];
                const std::string with = Pieces(rng, Below(rng, 4));
                if (HoldsNoCase(with, m)) continue;
                what = "replace " + m + " by " + with;
                line.ReplaceAll(Marker(m), with);
            } else {
                const std::size_t from = Below(rng, text.size() + 1);
                const std::size_t removed = Below(rng, std::min<std::size_t>(text.size() - from, 40) + 1);
                const std::string inserted = Pieces(rng, Below(rng, 8));
                what = "at " + std::to_string(from) + " " + std::to_string(removed) + " bytes by " + inserted;
                text.replace(from, removed, inserted);
                line.Changed(from, removed, inserted.size(), Below(rng, 2) ? 0 : Below(rng, kShort));
            }
            std::string copy = text;
            WorkLine fresh(copy, starts);
            fresh.Reset();
            const std::string where = "round " + std::to_string(round) + ", " + what + ": " + text;
            ASSERT_EQ(line.Window(), fresh.Window()) << where;
            ASSERT_EQ(std::vector<std::uint8_t>(line.StartPositions().begin(), line.StartPositions().end()),
                      std::vector<std::uint8_t>(fresh.StartPositions().begin(), fresh.StartPositions().end()))
                << where;
            ASSERT_TRUE(line.KeysCover(fresh)) << where;
        }
    }
}

}  // namespace
