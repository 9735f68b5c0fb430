/*
 * Tests the pipe-code expansion and ANSI width helpers against fixed cases. PipeCodes turns "|"
 * codes into ANSI colour sequences, blanks, "=" and line breaks, and Pipe2Ans maps a colour number
 * to its sequence. IsNumber judges number text, LenStripAnsi counts visible columns, and the three
 * AnsiStrPad functions align text by those columns. Each case compares the whole output for one
 * input, so a change to any table or rule fails on a named input.
 */
#include "app/pipecodes.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

struct TextCase {
    std::string in;
    std::string out;
};

TEST(PipeCodes, ExpandsCodes) {
    const TextCase cases[] = {
        {"|15Title|07", "\x1b[1;37mTitle\x1b[0;37m"},
        {"a|SPb|spc|Spd", "a b c d"},
        {"x|EQy|eqz", "x=y=z"},
        {"one|CLtwo|cl", "one\r\ntwo\r\n"},
        // Lower-case codes alone: no upper-case copy replaces them on the way.
        {"a|spb", "a b"},
        {"x|eqy", "x=y"},
        {"one|cltwo", "one\r\ntwo"},
        {"|16|23|00|08", "\x1b[40m\x1b[47m\x1b[0;30m\x1b[1;30m"},
        {"a|24b|99c|-1d", "abcd"},       // numbers without a colour vanish
        {"|TB x |AB |", "|TB x |AB |"},  // no code: unchanged
        {"tail|7", "tail\x1b[0;37m"},    // one digit at the end
        {"|$Fx| 3", "\x1b[1;37mx\x1b[0;36m"},
        {"||15", "|\x1b[1;37m"},
        {"|15a|15b", "\x1b[1;37ma\x1b[1;37mb"},
        {"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(PipeCodes(c.in), c.out) << c.in;
}

// "|15" becomes a 7-byte sequence, so 7 plus 297 bytes gives 304, cut to 255. The 300-byte text
// whose "|" starts no code comes back whole, which shows the cut happens only after an expansion.
TEST(PipeCodes, CutsTo255OnceACodeIsExpanded) {
    std::string longText = "|15" + std::string(297, 'a');
    std::string expanded = PipeCodes(longText);
    EXPECT_EQ(expanded.size(), 255u);
    EXPECT_EQ(expanded, ("\x1b[1;37m" + std::string(297, 'a')).substr(0, 255));

    std::string plain(300, 'b');
    plain[10] = '|';
    EXPECT_EQ(PipeCodes(plain), plain);
}

// Numbers 0 to 15 give foreground sequences (8 to 15 bold) and 16 to 23 background ones; 24 and
// anything above give an empty string.
TEST(Pipe2Ans, TableAndRange) {
    EXPECT_EQ(Pipe2Ans(0), "\x1b[0;30m");
    EXPECT_EQ(Pipe2Ans(1), "\x1b[0;34m");
    EXPECT_EQ(Pipe2Ans(6), "\x1b[0;33m");
    EXPECT_EQ(Pipe2Ans(9), "\x1b[1;34m");
    EXPECT_EQ(Pipe2Ans(14), "\x1b[1;33m");
    EXPECT_EQ(Pipe2Ans(17), "\x1b[44m");
    EXPECT_EQ(Pipe2Ans(20), "\x1b[41m");
    EXPECT_EQ(Pipe2Ans(23), "\x1b[47m");
    EXPECT_EQ(Pipe2Ans(24), "");
    EXPECT_EQ(Pipe2Ans(255), "");
}

// Leading blanks, a sign and the "$", "0x", "%" and "&" prefixes are accepted, but a trailing
// blank, a digit outside its base or a value past the signed 32-bit range is refused.
TEST(IsNumber, FollowsNumberText) {
    for (const char* yes : {"0", "07", " 7", "\t7", "-1", "+5", "$F", "x1", "0x1F", "%1", "&7", "-2147483648"})
        EXPECT_TRUE(IsNumber(yes)) << yes;
    for (const char* no : {"", " ", "7 ", "SP", "0x", "$", "-", "%2", "&8", "1a", "2147483648"})
        EXPECT_FALSE(IsNumber(no)) << no;
}

// Each whole ESC sequence counts as one column, so "\x1b[1;37mabc" is 1 plus 3, giving 4.
TEST(LenStripAnsi, CountsEachSequenceAsOneColumn) {
    const std::pair<std::string, int> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\x1b[1;37mabc", 4},
        {"\x1b[1;37m0123456789\x1b[0;37m", 12},
        {"mmm", 3},                  // no ESC: every byte
        {"ab\x1b[1;3", 7},           // unfinished sequence: all its bytes
        {"\x1b" "a\x1b" "bm", 1},    // two ESC before one "m" collapse into it
        {"m\x1b[0mx\x1b", 4},
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(LenStripAnsi(text), width) << text;
}

struct PadCase {
    std::string in;
    std::uint8_t len;
    char fill;
    std::string left;    // AnsiStrPadR
    std::string right;   // AnsiStrPadL
    std::string center;  // AnsiStrPadC
};

// Centring splits the spare columns with the smaller half on the left: 8 minus 3 leaves 5, so 2 go
// left and 3 go right.
TEST(AnsiStrPad, AlignsByVisibleColumns) {
    const std::string w = "\x1b[1;37m", g = "\x1b[0;37m";
    const PadCase cases[] = {
        {"abc", 8, '.', "abc.....", ".....abc", "..abc..."},
        {"abc", 8, ' ', "abc     ", "     abc", "  abc   "},
        {"", 3, '-', "---", "---", "---"},
        {w + "ab" + g, 8, ' ', w + "ab" + g + "    ", "    " + w + "ab" + g, "  " + w + "ab" + g + "  "},
        // Exactly the width: PadL cuts by bytes and loses the end of the line.
        {w + "abc", 4, ' ', w + "abc", w.substr(0, 4), w + "abc"},
        // Wider than the width: all three cut by bytes, here inside a sequence.
        {"ab" + w + "cdefgh", 5, ' ', "ab\x1b[1", "ab\x1b[1", "ab\x1b[1"},
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(AnsiStrPadR(c.in, c.len, c.fill), c.left) << c.in;
        EXPECT_EQ(AnsiStrPadL(c.in, c.len, c.fill), c.right) << c.in;
        EXPECT_EQ(AnsiStrPadC(c.in, c.len, c.fill), c.center) << c.in;
    }
}

// 80 minus 11 leaves 69 spare columns, split as 34 on the left and 35 on the right.
TEST(AnsiStrPad, CentresTo80WithOddSpareOnTheRight) {
    std::string text(11, 'x');
    std::string centred = AnsiStrPadC(text, 80, ' ');
    EXPECT_EQ(centred, std::string(34, ' ') + text + std::string(35, ' '));
}

}  // namespace
