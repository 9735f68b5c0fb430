// A whole conversion compared byte for byte with a file written by hand.
#include <gtest/gtest.h>

#include "app/convert.h"
#include "app/settings.h"
#include "app/tags.h"
#include "support/tempdir.h"

namespace {

std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(VELMAR_SOURCE_DIR) + "/tests/app/data/golden/" + name);
}

// Runs in a fresh scratch directory set as StartDir, so the tag table, the document and the
// converted file are all read and written there.
TEST(GoldenConversion, MatchesTheExpectedFile) {
    TempDir dir;
    StartDir = dir.Path();
    dir.Write("velmar_tags.ini", Fixture("velmar_tags.ini"));
    dir.Write("doc.txt", Fixture("doc.txt"));
    LoadTags(StartDir + "velmar_tags.ini");

    // Both lists start with one terminating entry, and the results still end with it: 0 in the tab
    // index and an empty link.
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
    MakeFile(StartDir + "doc.txt", tabs, links);

    EXPECT_EQ(dir.Read("doc.txt.ans"), Fixture("doc.txt.ans.expected"));
    EXPECT_EQ(tabs, (std::vector<std::uint16_t>{1, 13, 0}));
    EXPECT_EQ(links, (std::vector<TLink>{{6, "other.txt", "the other file"}, {}}));
}

}  // namespace
