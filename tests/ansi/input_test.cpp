// The one-line input field, run in a child whose terminal is a packet socket
// and whose keys wait on its input.
#include <gtest/gtest.h>

#include <string>

#include "ansi/xmenuinput.h"
#include "console_child.h"

using console_child::ChildRun;
using console_child::RunConsoleResult;

namespace {

const std::string E = "\x1b";
const std::string kUp = E + "[A", kLeft = E + "[D", kF1 = E + "OP", kAltA = E + "a";
std::string At(int x, int y) { return E + "[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

struct Field {
    std::string def = "";
    std::string legal = "abcdefghijklmnopqrstuvwxyz";
    std::uint8_t mask = 0;
    std::uint8_t field = 5;
    std::uint8_t max = 10;
};

// The field starts at column 5 of row 3, in attribute 31 over attribute 7.
ChildRun Edit(const Field& f, const std::string& keys, bool endInput = false) {
    return RunConsoleResult(
        keys,
        [&] {
            GotoXY(5, 3);
            return Input(ShortStr(f.def), ShortStr(f.legal), f.mask, f.field, f.max, 31).str();
        },
        endInput);
}

struct Case {
    const char* name;
    Field field;
    std::string keys;
    std::string result;
    std::string shown;  // shadow row 3 from column 5, as long as this text
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InputCases : public ::testing::TestWithParam<Case> {};

TEST_P(InputCases, ReturnsAndShows) {
    const Case& c = GetParam();
    ChildRun r = Edit(c.field, c.keys);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.Row(3).substr(4, c.shown.size()), c.shown);
    EXPECT_EQ(r.state.cursorX, 1);
    EXPECT_EQ(r.state.cursorY, 4);
    EXPECT_EQ(r.state.attr, 7);
}

Field With(std::string def, std::uint8_t field, std::uint8_t max) {
    Field f;
    f.def = std::move(def);
    f.field = field;
    f.max = max;
    return f;
}

Field Masked() {
    Field f;
    f.mask = '*';
    return f;
}

Field LegalKeys(std::string legal, std::string def) {
    Field f;
    f.legal = std::move(legal);
    f.def = std::move(def);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputCases,
    ::testing::Values(
        Case{"typed text", Field{}, "ab\r", "ab", "ab    "},
        Case{"default longer than max is cut", With("abcdefgh", 10, 5), E, "abcde", "abcde      "},
        Case{"default longer than field shows its tail", With("abcdefgh", 4, 20), "\r", "abcdefgh", "efgh  "},
        Case{"typing past the field shows the newest", With("", 3, 10), "abcde\r", "abcde", "cde  "},
        Case{"backspace past the field redraws", With("", 3, 10), "abcd\b\r", "abc", "abc "},
        Case{"backspace inside the field erases", Field{}, "abc\b\r", "ab", "ab   "},
        Case{"max reached", With("", 5, 3), "abcd\r", "abc", "abc  "},
        Case{"enter on empty text waits", Field{}, "\ra\r", "a", "a    "},
        Case{"esc returns the default", With("xy", 5, 10), "ab" + E, "xy", "xyab "},
        Case{"ctrl-y clears", With("hello", 5, 10), "\x19k\r", "k", "k     "},
        Case{"backspace and ctrl-y on empty text", Field{}, "\b\x19z\r", "z", "z    "},
        Case{"mask hides the text", Masked(), "ab\r", "ab", "**   "},
        Case{"illegal keys ignored", Field{}, "a1B-\r", "a", "a    "},
        Case{"extended keys ignored whatever their scan code", LegalKeys("HK;\x1e", "x"),
             kUp + kLeft + kF1 + kAltA + "\r", "x", "x    "},
        // rxvt's F1 and an F-key of no code: the key after each is typed.
        Case{"sequences of no key take no scan code", Field{}, "a" + E + "[11~b" + E + "[22~c\r", "abc", "abc  "},
        Case{"field 0 shows nothing", With("", 0, 10), "ab\r", "ab", "  "},
        Case{"max 0 only esc ends", With("abc", 5, 0), "ab\r" + E, "", "     "}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Input, DrawsThroughTheCharacterPath) {
    ChildRun r = Edit(Field{}, "ab\r");
    std::vector<std::string> writes = {
        At(5, 3),                   // the test's own move
        E + "[1;44m" + At(5, 3),    // attribute 31, then the start column
        "     ", At(5, 3),          // the empty field, cursor after the text
        "a", "b",
        E + "[0m\r\n",              // attribute put back, then the line end
    };
    EXPECT_EQ(r.WritesAfterStartup(), writes);
    EXPECT_EQ(r.AttrAt(5, 3), 31);
    EXPECT_EQ(r.AttrAt(9, 3), 31);
}

TEST(Input, ScrollingKeepsTheCursorPastTheField) {
    ChildRun r = Edit(With("", 3, 10), "abcd\b\r");
    std::vector<std::string> writes = {
        At(5, 3), E + "[1;44m" + At(5, 3), "   ", At(5, 3),
        "a", "b", "c",
        At(5, 3), "bcd", At(8, 3),     // the fourth character scrolls
        "\b \b",                        // Backspace erases the last shown column
        At(5, 3), "abc", At(8, 3),     // and the whole text fits again
        E + "[0m\r\n",
    };
    EXPECT_EQ(r.WritesAfterStartup(), writes);
}

TEST(Input, CtrlYPutsTheCursorAtTheStart) {
    ChildRun r = Edit(With("hello", 5, 10), "\x19\x1b");
    std::vector<std::string> tail = {At(5, 3), "     ", At(5, 3), E + "[0m\r\n"};
    auto writes = r.WritesAfterStartup();
    ASSERT_GE(writes.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(writes.end() - 4, writes.end()), tail);
    EXPECT_EQ(r.result, "hello");
}

TEST(Input, EndedInputLeavesAsOnEsc) {
    // Also when the last key, an extended one, was decoded as the input ended
    // (ESC "[5" waits for a "~"): its scan code is read and ignored first.
    for (const std::string& keys : {std::string("ab"), "ab" + E + "[5"}) {
        ChildRun r = Edit(With("zz", 5, 10), keys, true);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.result, "zz");
        EXPECT_EQ(r.Row(3).substr(4, 5), "zzab ");
    }
}

}  // namespace
