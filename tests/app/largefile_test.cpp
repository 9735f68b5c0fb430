// Files of 2 GiB or more, on the 32-bit targets too: a document that large
// is a regular file that may be converted and read, and an existing
// converted file that large may be written over. The file is sparse, made
// when the build is configured (see CMakeLists.txt beside this file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "app/textfile.h"
#include "app/workfiles.h"
#include "support/tempdir.h"
#include "utils/xfileio.h"

namespace {

static_assert(sizeof(off_t) == 8, "file offsets are 64-bit in every build");

TEST(LargeFiles, AFileOver2GiBPassesTheRegularFileAndSizeChecks) {
    const std::string big = VELMAR_LARGE_FILE;
    struct stat st {};
    ASSERT_EQ(::stat(big.c_str(), &st), 0) << big << ": made when the build is configured";
    ASSERT_GT(st.st_size, off_t{1} << 31) << big;

    EXPECT_TRUE(FileExist(ShortStr(big)));
    EXPECT_TRUE(IsRegularFile(big));
    TempDir dir;
    dir.Write("small.txt", "text\n");
    EXPECT_EQ(ConversionRefusal(dir.Path(), dir.File("velmar"), big, dir.File("big.ans"), {}), "");
    EXPECT_EQ(ConversionRefusal(dir.Path(), dir.File("velmar"), dir.File("small.txt"), big, {}), "");

    TTextReader in;
    ASSERT_TRUE(in.Open(big));
    std::string_view line;
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "first line");
}

}  // namespace
