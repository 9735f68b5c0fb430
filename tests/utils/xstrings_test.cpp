/*
 * Table-driven tests pin down the short-string helpers: case folding, case-blind search and
 * replace, fixed-width padding, slash and byte stripping, word splitting, pipe colour codes, and
 * number parsing and formatting. Each test builds a table of inputs with their expected results
 * and checks every row. Results pass through S, so failures print as ordinary text. Many rows
 * probe the 255-byte limit, where results are cut rather than grown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utils/xstrings.h"

namespace {

// Turns a ShortStr result into std::string so that EXPECT_EQ compares and prints plain text; every
// check below goes through it.
std::string S(const ShortStr& s) { return s.str(); }

// The longest text the tests expect a short string to hold; functions that would add bytes must
// leave it unchanged, as the AddSlash and width-255 padding rows show.
const std::string k255(255, 'a');

}  // namespace

TEST(XStringsCase, FoldsOnlyAsciiLetters) {
    std::string all;
    // Byte values 1 to 255, one each, so byte c sits at index c - 1 in both results.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    std::string up = S(Upper(ShortStr(all)));
    std::string low = S(Lower(ShortStr(all)));
    ASSERT_EQ(up.size(), 255u);
    for (int c = 1; c < 256; ++c) {
        std::uint8_t u = static_cast<std::uint8_t>(up[c - 1]);
        std::uint8_t l = static_cast<std::uint8_t>(low[c - 1]);
        // Only a to z move, down by 32: 'a' (97) becomes 65, while bytes above 127 and all other
        // bytes stay as they are.
        EXPECT_EQ(u, (c >= 'a' && c <= 'z') ? c - 32 : c) << c;
        EXPECT_EQ(l, (c >= 'A' && c <= 'Z') ? c + 32 : c) << c;
        // LoCase on one byte must agree with Lower on the whole string at the same place.
        EXPECT_EQ(LoCase(static_cast<std::uint8_t>(c)), l) << c;
    }
}

TEST(XStringsCase, CIPos) {
    struct Case { const char* sub; const char* text; std::int32_t pos; };
    // Positions count from 1 and 0 means not found, so "c" in "abc" is 3 and a sub longer than the
    // text gives 0. "b" in "abab" gives 2, the first match.
    const Case cases[] = {
        {"", "abc", 0},        {"", "", 0},          {"AB", "xaby", 2},    {"ab", "XABY", 2},
        {"c", "abc", 3},       {"abcd", "abc", 0},   {"\xe9", "\xc9\xe9", 2},  // no folding above 127
        {"b", "abab", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(CIPos(c.sub, c.text), c.pos) << c.sub << " in " << c.text;
}

TEST(XStringsReplace, Table) {
    struct Case { std::string text, oldText, newText, result; };
    // A new text that holds the old one leaves the input alone. Otherwise each replacement
    // restarts the search from the beginning, so "aabb" loses "ab" to become "ab" and then "". The
    // new text goes in with its own case.
    const Case cases[] = {
        {"a:b:c", ":", "/", "a/b/c"},
        {"Tag TAG tag", "tag", "x", "x x x"},
        {"aXa", "a", "ab", "aXa"},          // new holds old: unchanged
        {"aXa", "A", "bab", "aXa"},         // ... also without regard to case
        {"abc", "", "x", "abc"},            // empty old changes nothing
        {"abc", "b", "", "ac"},
        {"aabb", "ab", "", ""},             // each pass searches from the start again
        {"ttagag", "tag", "", ""},
        {"x", "x", "Keep Case", "Keep Case"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(Replace(c.text, c.oldText, c.newText)), c.result) << c.text << " " << c.oldText << " " << c.newText;
}

TEST(XStringsReplace, GrowthIsCutAt255) {
    // The input is 202 bytes and would grow to 301, so the result is cut at 255: 200 dots, the a,
    // and 54 of the 100 c's.
    ShortStr r = Replace(std::string(200, '.') + "ab", "b", std::string(100, 'c'));
    EXPECT_EQ(S(r), std::string(200, '.') + "a" + std::string(54, 'c'));
}

TEST(XStringsPad, FixedWidthFunctions) {
    struct Case { std::string text; std::uint8_t width; char fill; std::string padR, padL, padC; };
    // A text longer than the width is cut to it. StrPadC puts the odd fill byte on the right: "ab"
    // at width 5 gets one dot before and two after, and at width 255 it gets 126 before and 127
    // after.
    const Case cases[] = {
        {"ab", 5, '.', "ab...", "...ab", ".ab.."},
        {"abcdef", 3, '*', "abc", "abc", "abc"},
        {"ab", 7, '-', "ab-----", "-----ab", "--ab---"},
        {"ab", 2, '-', "ab", "ab", "ab"},
        {"ab", 0, '-', "", "", ""},
        {"", 3, 'x', "xxx", "xxx", "xxx"},
        {"ab", 255, ' ', "ab" + std::string(253, ' '), std::string(253, ' ') + "ab",
         std::string(126, ' ') + "ab" + std::string(127, ' ')},
        {k255, 255, ' ', k255, k255, k255},
    };
    for (const auto& c : cases) {
        auto f = static_cast<std::uint8_t>(c.fill);
        EXPECT_EQ(S(StrPadR(c.text, c.width, f)), c.padR) << c.text << " " << int(c.width);
        EXPECT_EQ(S(StrPadL(c.text, c.width, f)), c.padL) << c.text << " " << int(c.width);
        EXPECT_EQ(S(StrPadC(c.text, c.width, f)), c.padC) << c.text << " " << int(c.width);
        // The 32-bit variants agree at every width a short string can take.
        EXPECT_EQ(S(PadRight(c.text, f, c.width)), c.padR) << c.text << " " << int(c.width);
        EXPECT_EQ(S(PadLeft(c.text, f, c.width)), c.padL) << c.text << " " << int(c.width);
    }
}

TEST(XStringsPad, SignedWidthsAndRepeat) {
    // A negative width in the 32-bit forms gives an empty string rather than an error.
    EXPECT_EQ(S(PadRight("abc", ' ', -1)), "");
    EXPECT_EQ(S(PadLeft("abc", ' ', -5)), "");
    // A width above 255 acts as 255, so "abc" gets 252 spaces.
    EXPECT_EQ(S(PadRight("abc", ' ', 1000)), "abc" + std::string(252, ' '));
    EXPECT_EQ(S(StrRep('z', 0)), "");
    EXPECT_EQ(S(StrRep('z', 255)), std::string(255, 'z'));
}

TEST(XStringsSlashStrip, Table) {
    // AddSlash appends only when the last byte is not a slash and room is left; an empty text
    // becomes "/".
    EXPECT_EQ(S(AddSlash("")), "/");
    EXPECT_EQ(S(AddSlash("dir")), "dir/");
    EXPECT_EQ(S(AddSlash("dir/")), "dir/");
    EXPECT_EQ(S(AddSlash(k255)), k255);
    // Only one trailing slash is removed, so of two, one stays.
    EXPECT_EQ(S(NoSlash("dir//")), "dir/");
    EXPECT_EQ(S(NoSlash("dir")), "dir");
    EXPECT_EQ(S(NoSlash("")), "");

    // StripChar removes the byte everywhere; the L, R and B forms remove only the leading run, the
    // trailing run or both.
    EXPECT_EQ(S(StripChar("a-b--c-", '-')), "abc");
    EXPECT_EQ(S(StrStripL("--a-b--", '-')), "a-b--");
    EXPECT_EQ(S(StrStripR("--a-b--", '-')), "--a-b");
    EXPECT_EQ(S(StrStripB("--a-b--", '-')), "a-b");
    EXPECT_EQ(S(StrStripR("----", '-')), "");
    EXPECT_EQ(S(StrStripB("", '-')), "");
    // Only bytes below 32 go: the 0x01 byte, the tab, 0x1f and the newline are removed, while
    // 0x7f, the high bytes and the space stay.
    EXPECT_EQ(S(StrStripLow("\x01" "a\tb\x1f\x7f\x80\xff c\n")), "ab\x7f\x80\xff c");
}

TEST(XStringsWords, CountGetPos) {
    struct Case { std::string text; char sep; std::uint8_t count; std::vector<std::string> words; };
    // With a space as separator, leading blanks are skipped and a run of blanks counts as one
    // separator. A trailing blank still opens an empty last word, so "  one  two " counts 3. Other
    // separators split at every byte, so "a,,b" has an empty middle word.
    const Case cases[] = {
        {"", ' ', 0, {}},
        {"   ", ' ', 0, {}},
        {"one", ' ', 1, {"one"}},
        {"  one  two ", ' ', 3, {"one", "two", ""}},
        {"a,,b", ',', 3, {"a", "", "b"}},
        {",a,", ',', 3, {"", "a", ""}},
        {" a", ',', 1, {" a"}},        // leading blanks kept for other separators
        {"x y z", ' ', 3, {"x", "y", "z"}},
        {"one   two", ' ', 2, {"one", "two"}},  // a run of blanks is one separator
        {"a    b     c", ' ', 3, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        auto sep = static_cast<std::uint8_t>(c.sep);
        EXPECT_EQ(StrWordCount(c.text, sep), c.count) << "[" << c.text << "]";
        for (std::size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(S(StrWordGet(static_cast<std::uint8_t>(i + 1), c.text, sep)), c.words[i])
                << "[" << c.text << "] word " << i + 1;
        // A word number past the count gives an empty string.
        EXPECT_EQ(S(StrWordGet(static_cast<std::uint8_t>(c.words.size() + 1), c.text, sep)), "")
            << "[" << c.text << "] past the last word";
    }
    // Word 0 is read as word 1.
    EXPECT_EQ(S(StrWordGet(0, "  one two", ' ')), "one");
    EXPECT_EQ(S(StrWordGet(5, "a b", ' ')), "");

    struct PosCase { std::uint8_t n; std::string text; char sep; std::uint8_t pos; };
    // StrWordPos gives the 1-based start of word n and counts each run of separators as one
    // boundary, a leading run included. So word 2 of "a,,b" starts at 4 and word 2 of " ab cd" at
    // 2. For a word that does not exist, such as word 3 of "a b", the last start found (3) comes
    // back.
    const PosCase pos[] = {
        {0, "x y", ' ', 1}, {1, "x y", ' ', 1},  {2, "x y", ' ', 3},    {3, "a b", ' ', 3},
        {2, " ab cd", ' ', 2}, {3, " ab cd", ' ', 5}, {2, "a,,b", ',', 4}, {2, "a,,", ',', 4},
        {2, "ab  cd", ' ', 5}, {9, "", ' ', 1},
    };
    for (const auto& c : pos)
        EXPECT_EQ(StrWordPos(c.n, c.text, static_cast<std::uint8_t>(c.sep)), c.pos)
            << "[" << c.text << "] word " << int(c.n);
}

TEST(XStringsPipe, VisibleLengthAndStripping) {
    struct Case { std::string text; std::uint8_t mciLen; std::string stripMCI; };
    // A pipe and the two bytes after it form one hidden code. When fewer than two bytes follow,
    // StrMCILen still counts the pipe ("ab|c" is 4), but StrStripMCI drops it and the rest ("ab").
    const Case cases[] = {
        {"|15Hello|07", 5, "Hello"},
        {"ab|", 3, "ab"},
        {"ab|c", 4, "ab"},
        {"|ab", 0, ""},
        {"", 0, ""},
        {"|1|23", 2, "23"},  // codes taken left to right on the shortened text
        {"||||||", 0, ""},
        {"plain", 5, "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrMCILen(c.text), c.mciLen) << c.text;
        EXPECT_EQ(S(StrStripMCI(c.text)), c.stripMCI) << c.text;
    }
}

TEST(XStringsPipe, StripPipeDropsOnlyColourCodes) {
    struct Case { std::string text, result; };
    // Only a pipe followed by two bytes worth 0 to 23 is removed; |24 and |99 stay in the text.
    const Case cases[] = {
        {"|07Hi|99", "Hi|99"},
        {"|00|01|15|16|23|24", "|24"},
        {"| 7|+7|$F|x9|%1|&7", ""},        // read as numbers 1 to 23
        {"|7 |0x|-1|AB|CL", "|7 |0x|-1|AB|CL"},
        {"a|0", "a|0"},                    // too short to be a code
        {"|||07", "|||07"},                // "||" is not a colour code
    };
    for (const auto& c : cases) EXPECT_EQ(S(StrStripPipe(c.text)), c.result) << c.text;
}

TEST(XStringsPipe, Button) {
    // The first letter is wrapped in fixed codes and bytes, then the rest follows; a one-letter
    // text ends right after the closing codes.
    EXPECT_EQ(S(Button("File")), "|00|23\xC3\x9D" "F\xC3\x9E|07|16ile");
    EXPECT_EQ(S(Button("X")), "|00|23\xC3\x9D" "X\xC3\x9E|07|16");
}

TEST(XStringsNumbers, Str2IntAndStrToIntDef) {
    struct Case { std::string text; bool valid; std::int32_t value; };
    // $, x and 0x mark hex, % binary and & octal. Leading blanks and tabs and one sign are
    // allowed, trailing bytes are not. Hex, binary and octal fill all 32 bits, so $FFFFFFFF is -1,
    // but decimal text outside the int32 range is rejected.
    const Case cases[] = {
        {"42", true, 42},
        {"  -17", true, -17},
        {"\t5", true, 5},
        {" \t +8", true, 8},
        {"$ff", true, 255},
        {"xFF", true, 255},
        {"XfF", true, 255},
        {"0XfF", true, 255},
        {"0x10", true, 16},
        {"%101", true, 5},
        {"&17", true, 15},
        {"0", true, 0},
        {"-0", true, 0},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"$100000000", false, 0},
        {"-$10", true, -16},
        {"%11111111111111111111111111111111", true, -1},
        {"%111111111111111111111111111111111", false, 0},
        {"&37777777777", true, -1},
        {"&40000000000", false, 0},
        {"0000000000000000000000000000000000000001", true, 1},
        {"12 ", false, 0},
        {"12abc", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"-x", false, 0},
        {"%2", false, 0},
        {"&8", false, 0},
        {"$g", false, 0},
        {"1e3", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {"\xb9", false, 0},  // a high byte is no digit on any target
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Str2Int(c.text), c.value) << "[" << c.text << "]";
        // A rejected text gives 0 from Str2Int and the default from StrToIntDef, which is why the
        // invalid rows all hold 0.
        EXPECT_EQ(StrToIntDef(c.text, 7), c.valid ? c.value : 7) << "[" << c.text << "]";
    }
}

TEST(XStringsNumbers, DecimalAndHexText) {
    struct Case { std::int32_t v; const char *str, *zero, *comma; };
    // StrZero keeps only the first two bytes of the decimal text and pads a single digit with a
    // leading 0: 5 gives "05", 123 gives "12" and -123 gives "-1". StrComma groups the digits by
    // three after the sign.
    const Case cases[] = {
        {0, "0", "00", "0"},
        {5, "5", "05", "5"},
        {42, "42", "42", "42"},
        {123, "123", "12", "123"},
        {-5, "-5", "-5", "-5"},
        {-123, "-123", "-1", "-123"},
        {1000, "1000", "10", "1,000"},
        {-1234, "-1234", "-1", "-1,234"},
        {800000, "800000", "80", "800,000"},
        {-800000, "-800000", "-8", "-800,000"},
        {2147483647, "2147483647", "21", "2,147,483,647"},
        {INT32_MIN, "-2147483648", "-2", "-2,147,483,648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(Int2Str(c.v)), c.str);
        EXPECT_EQ(S(StrZero(c.v)), c.zero) << c.v;
        EXPECT_EQ(S(StrComma(c.v)), c.comma) << c.v;
    }

    // Int2Hex writes the 32-bit pattern in lowercase, padded with zeros to the width, so INT32_MIN
    // at width 10 is "00" then "80000000".
    EXPECT_EQ(S(Int2Hex(255, 4)), "00ff");
    EXPECT_EQ(S(Int2Hex(-1, 8)), "ffffffff");
    EXPECT_EQ(S(Int2Hex(0, 3)), "000");
    EXPECT_EQ(S(Int2Hex(0x1234abcd, 8)), "1234abcd");
    EXPECT_EQ(S(Int2Hex(INT32_MIN, 10)), "0080000000");
    EXPECT_EQ(S(Byte2Hex(255)), "ff");
    EXPECT_EQ(S(Byte2Hex(10)), "0a");
    EXPECT_EQ(S(Byte2Hex(0)), "00");
}

TEST(XStringsOther, BoolToStrAndWide) {
    EXPECT_EQ(S(BoolToStr(true, "yes", "no")), "yes");
    EXPECT_EQ(S(BoolToStr(false, "yes", "no")), "no");

    // StrWide2Str copies the field up to its first zero byte or its given length, whichever comes
    // first. A field with no zero byte keeps all its bytes, high ones included.
    const std::uint8_t field[8] = {'a', 'b', 'c', 0, 'd', 'e', 0, 0};
    EXPECT_EQ(S(StrWide2Str(field, 8)), "abc");
    EXPECT_EQ(S(StrWide2Str(field, 2)), "ab");
    EXPECT_EQ(S(StrWide2Str(field, 0)), "");
    const std::uint8_t full[3] = {0xC8, 'x', 'y'};
    EXPECT_EQ(S(StrWide2Str(full, 3)), "\xC8xy");
}
