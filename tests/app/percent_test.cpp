// The status line's percent bar: filled cells and percentage, rounded to
// the nearest with ties to even, for every line count a page can show.
#include <gtest/gtest.h>

#include <string>

#include "app/viewer.h"

namespace {

RecPercent TestBar(std::uint8_t length) {
    RecPercent bar;
    bar.BarLength = length;
    bar.LoChar = '.';
    bar.LoAttr = "|07";
    bar.HiChar = '#';
    bar.HiAttr = "|15";
    return bar;
}

std::string Expected(int filled, int length) {
    return "|15" + std::string(filled, '#') + "|07" + std::string(length - filled, '.');
}

struct PercentCase {
    const char* name;
    std::int32_t part, whole;
    std::uint8_t length;
    int filled;
    int percent;
};

class DrawPercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(DrawPercentTest, BarAndPercentage) {
    const PercentCase& c = GetParam();
    std::int16_t percent = -1;
    const ShortStr text = DrawPercent(TestBar(c.length), c.part, c.whole, percent);
    EXPECT_EQ(text.str(), Expected(c.filled, c.length));
    EXPECT_EQ(percent, c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawPercentTest,
    testing::Values(
        // The top page of a 100-line document: 24 of 100.
        PercentCase{"Top_of_100", 24, 100, 25, 6, 24},
        // 12.5 cells round to 12, and 50 % stays 50.
        PercentCase{"Half_ties_down_to_even", 24, 48, 25, 12, 50},
        // 13.5 cells round to 14.
        PercentCase{"Tie_up_to_even", 27, 50, 25, 14, 54},
        // 12.5 % rounds to 12, 37.5 % to 38.
        PercentCase{"Percent_tie_down", 1, 8, 25, 3, 12},
        PercentCase{"Percent_tie_up", 3, 8, 25, 9, 38},
        // A page reaching past the end shows 100 % and a full bar.
        PercentCase{"Past_the_end", 24, 10, 25, 25, 100},
        PercentCase{"No_lines", 24, 0, 25, 0, 0},
        PercentCase{"Zero_length_bar", 24, 100, 0, 0, 24},
        // Top lines recorded up to 65535 must not wrap in 16 bits.
        PercentCase{"High_top_line", 65535 + 23, 5000, 25, 25, 100},
        PercentCase{"Longest_bar", 2500, 5000, 72, 36, 50}),
    [](const testing::TestParamInfo<PercentCase>& info) { return std::string(info.param.name); });

}  // namespace
