/*
 * Checks ShortStr and FixedStr<N> by their behaviour. Construction, appending and inserting cut
 * the text at the capacity. Copy, Delete and Insert clamp out-of-range positions and counts.
 * Access and search are one-based and give 0 when out of range or not found. Inserting or
 * appending a string's own text uses the text as it was before the change.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/xstrings.h"

// The fixed-capacity string is where every cut at 255 (or a field's own
// capacity) happens; these check that it never grows past it.
TEST(FixedStr, ConstructionCutsAtCapacity) {
    ShortStr s(std::string(300, 'a'));
    EXPECT_EQ(s.Length(), 255u);
    FixedStr<8> f("abcdefghij");
    EXPECT_EQ(f, "abcdefgh");
    FixedStr<2> two(ShortStr("xyz"));
    EXPECT_EQ(two, "xy");
}

TEST(FixedStr, AppendAndInsertCut) {
    ShortStr s(std::string(254, 'a'));
    s += "bcd";
    EXPECT_EQ(s.Length(), 255u);
    // 254 bytes leave room for one more, so only the "b" of "bcd" is kept; the 'z' appended to the
    // full string is dropped.
    EXPECT_EQ(s.Last(), 'b');
    s += 'z';
    EXPECT_EQ(s.Last(), 'b');

    ShortStr t(std::string(255, 'a'));
    t.Insert("XY", 1);
    EXPECT_EQ(t.Length(), 255u);
    // "XY" goes in front of the full string and the last two 'a's fall off, so positions 1 to 3
    // hold "XYa".
    EXPECT_EQ(t.Copy(1, 3), "XYa");
}

TEST(FixedStr, CopyDeleteInsertClamp) {
    struct Case { const char* text; int pos; int count; const char* copy; const char* afterDelete; };
    // Copy treats position 0 as the start, but Delete does nothing for it. A position past the
    // end, or a count of 0 or less, copies and deletes nothing.
    const Case cases[] = {
        {"abcdef", 1, 3, "abc", "def"},
        {"abcdef", 4, 10, "def", "abc"},
        {"abcdef", 7, 1, "", "abcdef"},
        {"abcdef", 0, 2, "ab", "abcdef"},   // Delete ignores position 0
        {"abcdef", 2, 0, "", "abcdef"},
        {"abcdef", 2, -1, "", "abcdef"},
        {"", 1, 1, "", ""},
    };
    for (const auto& c : cases) {
        ShortStr s(c.text);
        EXPECT_EQ(s.Copy(c.pos, c.count), c.copy) << c.text << " " << c.pos << " " << c.count;
        s.Delete(c.pos, c.count);
        EXPECT_EQ(s, c.afterDelete) << c.text << " " << c.pos << " " << c.count;
    }
    ShortStr s("ace");
    s.Insert("b", 2);
    s.Insert("d", 4);
    // "ace" becomes "abce", then "abcde". A position past the end appends, which gives "abcdef".
    s.Insert("f", 99);
    EXPECT_EQ(s, "abcdef");
}

TEST(FixedStr, OneBasedAccessAndSearch) {
    ShortStr s("h\xe9llo");
    EXPECT_EQ(s.At(1), 'h');
    EXPECT_EQ(s.At(2), 0xE9);  // bytes are unsigned on every target
    EXPECT_EQ(s.At(0), 0);
    EXPECT_EQ(s.At(6), 0);
    EXPECT_EQ(s.Pos("ll"), 3);
    // An empty pattern is never found, so the result is 0 and not 1.
    EXPECT_EQ(s.Pos(""), 0);
    EXPECT_EQ(s.Pos("LL"), 0);
    EXPECT_EQ(s.Pos(static_cast<std::uint8_t>('o')), 5);
}

TEST(FixedStr, InsertAndAppendOfItsOwnText) {
    ShortStr s("abc");
    // The original "abc" goes in at 2: "a" + "abc" + "bc" gives "aabcbc".
    s.Insert(s.view(), 2);
    EXPECT_EQ(s, "aabcbc");
    s += s;
    EXPECT_EQ(s, "aabcbcaabcbc");
    const std::string text = std::string(250, 'x') + "12345";
    ShortStr full(text);
    full.Insert(full.view(), 251);  // only what fits is inserted, the tail falls off
    EXPECT_EQ(full, std::string(250, 'x') + "xxxxx");
}
