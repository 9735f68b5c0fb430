// Link look-ups of a pager level: over the recorded entries and the spare
// that ends the list, as the conversion leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/viewer.h"

namespace {

// Links on lines 10, 50, 50 (a second one on that line) and 90, then the spare.
const std::vector<TLink> kLinks = {
    {10, "a.txt", "A"},
    {50, "docs:b.txt", "exactly19characters"},
    {50, "second.txt", "never found"},
    {90, "c.txt", "twenty characters!!!"},
    {0, "", ""},
};

TEST(LinkLookups, FindLinkIndexTakesTheNearestLineAtOrBelow) {
    const struct {
        std::uint16_t from;
        std::int32_t lines;
        std::uint16_t index;
    } cases[] = {
        {1, 100, 0},   {10, 100, 0}, {11, 100, 1}, {50, 100, 1},
        {51, 100, 3},  {90, 100, 3},
        {91, 100, 0},  // none below: the first link
        {51, 89, 0},   // the link on 90 lies past the last line
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLinkIndex(kLinks, c.from, c.lines), c.index) << "from " << c.from << " of " << c.lines;
}

TEST(LinkLookups, TargetsAndNamesOfALine) {
    EXPECT_EQ(LinkURL(kLinks, 50), "docs:b.txt");  // the first entry of the line
    EXPECT_EQ(LinkURL(kLinks, 11), "");
    EXPECT_EQ(LinkURL(kLinks, 0), "");  // the spare's target is empty anyway
    EXPECT_TRUE(LinkInLine(kLinks, 90));
    EXPECT_FALSE(LinkInLine(kLinks, 89));
    EXPECT_EQ(LinkName(kLinks, 50), "exactly19characters");
    EXPECT_EQ(LinkName(kLinks, 90), "twenty characters!!...");
    EXPECT_EQ(LinkName(kLinks, 10), "A");
    EXPECT_EQ(LinkName(kLinks, 11), "");
}

TEST(LinkLookups, AnEmptyListHoldsOnlyTheSpare) {
    const std::vector<TLink> spare = {{0, "", ""}};
    EXPECT_EQ(FindLinkIndex(spare, 1, 100), 0);
    EXPECT_FALSE(LinkInLine(spare, 1));
    EXPECT_EQ(LinkURL(spare, 1), "");
}

}  // namespace
