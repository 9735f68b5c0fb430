/*
 * Checks that TTextWriter writes each line whole, followed by "\n", for lengths on both sides of
 * 64 KiB, and that Append adds after the existing contents. Also checks that TTextReader splits on
 * CR LF, CR and LF, returning empty lines and a last line without an end.
 */
#include "app/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// Lines around the size of the write buffer come out whole and in order.
TEST(TextWriter, LinesOfEverySizeAroundTheBuffer) {
    TempDir dir;
    // The sizes sit one below, at, and one above 64 KiB, and 100000 is larger still; each line has
    // its own fill letter, so lines in the wrong order would show.
    const std::size_t sizes[] = {0, 1, 64 * 1024 - 2, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 100 * 1000, 3};
    std::string expected;
    TTextWriter out;
    ASSERT_TRUE(out.Create(dir.File("out.txt")));
    char fill = 'a';
    for (std::size_t n : sizes) {
        const std::string line(n, fill++);
        out.WriteLine(line);
        expected += line + "\n";
    }
    out.Close();
    EXPECT_EQ(dir.Read("out.txt"), expected);

    ASSERT_TRUE(out.Append(dir.File("out.txt")));
    out.WriteLine("more");
    out.Close();
    EXPECT_EQ(dir.Read("out.txt"), expected + "more\n");
}

TEST(TextReader, ReadsTheLinesOfAFile) {
    TempDir dir;
    dir.Write("in.txt", "one\r\ntwo\rthree\n\nfour");
    TTextReader in;
    ASSERT_TRUE(in.Open(dir.File("in.txt")));
    std::vector<std::string> lines;
    for (std::string_view line; in.ReadLine(line);) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "four"}));
    // Open on a path that does not exist reports failure by returning false.
    EXPECT_FALSE(in.Open(dir.File("missing.txt")));
}

}  // namespace
