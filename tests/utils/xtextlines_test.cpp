/*
 * Reads files through TTextLines with several block sizes, line by line and in pieces, and checks
 * that they split exactly as NextTextLine splits the same text in memory. LF, CRLF and a lone CR
 * each end one line, and a last line without an end still counts. Bytes such as 0x1a and zero stay
 * inside the line. Further tests cover AtEnd after each line, a missing file, a read failure that
 * stops the process, and reopening.
 */
#include "utils/xtextlines.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

using Lines = std::vector<std::string>;

// NextTextLine moves pos past each line and its end and returns false once the text is used up;
// its split is the reference for every file read.
Lines SplitInMemory(const std::string& data) {
    Lines lines;
    std::size_t pos = 0;
    std::string_view line;
    while (NextTextLine(data, pos, line)) lines.emplace_back(line);
    return lines;
}

// The lines of a file, each followed by whether AtEnd then reported the end.
struct FileLines {
    Lines lines;
    std::vector<bool> atEnd;
};

// Small blocks make line ends, a CRLF split in two included, fall across block edges.
FileLines ReadThrough(const std::string& path, std::size_t block) {
    FileLines r;
    TTextLines file(block);
    EXPECT_TRUE(file.Open(ShortStr(path)));
    std::string_view line;
    while (file.ReadLine(line)) {
        r.lines.emplace_back(line);
        r.atEnd.push_back(file.AtEnd());
    }
    EXPECT_TRUE(file.AtEnd());
    return r;
}

// The lines read piece by piece, joined again; no piece is longer than the
// block, since the buffer never grows.
Lines ReadInPieces(const std::string& path, std::size_t block) {
    Lines lines;
    TTextLines file(block);
    EXPECT_TRUE(file.Open(ShortStr(path)));
    std::string_view piece;
    bool ends = false, open = false;
    while (file.ReadPiece(piece, ends)) {
        EXPECT_LE(piece.size(), block);
        // A new line starts only after a piece that ended its line, so the pieces of a long line
        // join into one.
        if (!open) lines.emplace_back();
        lines.back().append(piece);
        open = !ends;
    }
    EXPECT_FALSE(open) << "the last piece ends its line";
    EXPECT_TRUE(file.AtEnd());
    return lines;
}

TEST(TextLines, LineEndsAndBlockBoundaries) {
    struct Case {
        std::string data;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"\n\n", {"", ""}},
        {"\r\r\n\n", {"", "", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"x\r", {"x"}},
        {std::string("\x1az\0y\n\x1a", 6), {std::string("\x1az\0y", 4), "\x1a"}},
        {std::string(300, 'k') + "\r\n" + std::string(5, 'm'), {std::string(300, 'k'), "mmmmm"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(SplitInMemory(c.data), c.lines) << c.data;
        dir.Write("t.txt", c.data);
        // Blocks of 1 to 3 bytes put every CRLF and the 300-byte line across block edges, and the
        // default block reads most of these files at once.
        for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, TTextLines::DefaultBlock}) {
            FileLines got = ReadThrough(dir.File("t.txt"), block);
            EXPECT_EQ(got.lines, c.lines) << c.data << " in blocks of " << block;
            EXPECT_EQ(ReadInPieces(dir.File("t.txt"), block), c.lines) << c.data << " in pieces of " << block;
            // Only the last line is followed by the end.
            for (std::size_t i = 0; i < got.atEnd.size(); ++i)
                EXPECT_EQ(got.atEnd[i], i + 1 == got.atEnd.size()) << c.data << " line " << i;
        }
    }
}

// Random mixes of the line-end bytes, read in blocks of every small size,
// whole lines or pieces, split exactly as the whole text in memory is.
TEST(TextLines, BlockReadsSplitAsTheWholeText) {
    TempDir dir;
    std::mt19937 rng(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a'};
    for (int round = 0; round < 200; ++round) {
        // Up to 39 bytes drawn from line-end bytes, 0x1a and letters; the fixed seed makes a
        // failing round repeat.
        std::string data(rng() % 40, ' ');
        for (char& c : data) c = alphabet[rng() % sizeof alphabet];
        dir.Write("t.txt", data);
        const Lines expected = SplitInMemory(data);
        for (std::size_t block = 1; block <= 6; ++block) {
            ASSERT_EQ(ReadThrough(dir.File("t.txt"), block).lines, expected) << round << " block " << block;
            ASSERT_EQ(ReadInPieces(dir.File("t.txt"), block), expected) << round << " pieces of " << block;
        }
    }
}

TEST(TextLines, MissingFileDoesNotOpenAndUnreadableOneStops) {
    TempDir dir;
    TTextLines file;
    // A file that does not open yields no line and reports its end.
    EXPECT_FALSE(file.Open(ShortStr(dir.File("none.txt"))));
    std::string_view line;
    EXPECT_FALSE(file.ReadLine(line));
    EXPECT_TRUE(file.AtEnd());

    GTEST_FLAG_SET(death_test_style, "fast");
    // The failed read must end the child with status 1 and a message matching "read". Status 9
    // marks a directory that did not open and status 8 a read that returned.
    EXPECT_EXIT(
        {
            TTextLines d;
            if (!d.Open(ShortStr(dir.Path()))) _exit(9);  // a directory opens, but reads fail
            d.ReadLine(line);
            _exit(8);
        },
        [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; }, "read");
}

TEST(TextLines, ReopeningStartsAfresh) {
    TempDir dir;
    dir.Write("a.txt", "one\ntwo\n");
    dir.Write("b.txt", "three");
    TTextLines file(2);
    std::string_view line;
    ASSERT_TRUE(file.Open(ShortStr(dir.File("a.txt"))));
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "one");
    // Opening again drops the rest of the first file: the next line comes from the new one.
    ASSERT_TRUE(file.Open(ShortStr(dir.File("b.txt"))));
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "three");
    EXPECT_FALSE(file.ReadLine(line));
}

}  // namespace
