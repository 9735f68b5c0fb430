// The help-screen renderer and the pipe-colour texts, drawn in a child whose
// terminal is a packet socket.
#include "ansi/xansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ansi/ansiparams.h"
#include "console_child.h"
#include "reference_params.h"
#include "support/tempdir.h"

using console_child::ChildRun;
using console_child::RunConsole;
using console_child::RunConsoleResult;

namespace {

const std::string E = "\x1b";
std::string At(int x, int y) { return E + "[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// Draws a file holding bytes with AnsiDisplay; keys wait on the input.
ChildRun Display(const std::string& bytes, const std::string& keys = "", std::int32_t pace = 0) {
    TempDir dir;
    dir.Write("help.ans", bytes);
    ShortStr name(dir.File("help.ans"));
    return RunConsole(keys, [&] { AnsiDisplay(name, pace); });
}

// The second command-line argument of this test process, if any.
std::string SecondArgumentForTest() {
    std::string all = ReadFileBytes("/proc/self/cmdline");
    std::size_t first = all.find('\0');
    if (first == std::string::npos) return {};
    std::size_t second = all.find('\0', first + 1);
    if (second == std::string::npos || second + 1 >= all.size()) return {};
    return all.substr(second + 1, all.find('\0', second + 1) - second - 1);
}

// Seconds that AnsiDisplay takes on a file holding bytes, timed in the child.
double DisplaySeconds(const std::string& bytes, const std::string& keys = "", std::int32_t pace = 0) {
    TempDir dir;
    dir.Write("help.ans", bytes);
    ShortStr name(dir.File("help.ans"));
    ChildRun r = RunConsoleResult(keys, [&] {
        auto t0 = std::chrono::steady_clock::now();
        AnsiDisplay(name, pace);
        return std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    return std::stod(r.result);
}

// ---- Text, line ends and pipe codes -----------------------------------------

struct OutputCase {
    const char* name;
    std::string file;
    std::string output;  // everything written after the leading line break
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class AnsiDisplayOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(AnsiDisplayOutput, WritesExactly) {
    const OutputCase& c = GetParam();
    ChildRun r = Display(c.file);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.Output(), "\r\n" + c.output) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiDisplayOutput,
    ::testing::Values(
        OutputCase{"empty file", "", ""},
        OutputCase{"mark ends the drawing", "AB\x1a" "CD", "AB"},
        OutputCase{"pipe colour draws nothing", "|07", ""},
        OutputCase{"pipe colour applied to the next byte", "|14X", E + "[1m" + E + "[0;1;33mX"},
        OutputCase{"no code: bar and both bytes", "|7x", "|7x"},
        OutputCase{"doubled bar then code", "||14X", "|" + E + "[1m" + E + "[0;1;33mX"},
        OutputCase{"last code", "|23X", E + "[0;47mX"},
        OutputCase{"out of range code", "|24", "|24"},
        OutputCase{"bar as last byte", "A|", "A|"},
        OutputCase{"bar and one byte at the end", "|0", "|0"},
        OutputCase{"bar before the mark", "A|\x1aZ", "A|"},
        OutputCase{"bar, byte, mark", "|5\x1aZ", "|5"},
        OutputCase{"line feed alone gets a carriage return", "a\nb", "a\r\nb"},
        OutputCase{"carriage return and line feed once", "a\r\nb", "a\r\nb"},
        OutputCase{"pipe code keeps the last byte", "\r|07\n", "\r\n"},
        OutputCase{"line feed after a sequence", E + "[0m\n", "\r\n"},
        OutputCase{"shift bytes as X, zero dropped", std::string("\x0e\x0f\0", 3) + "a", "XXa"},
        OutputCase{"ESC and another byte dropped", E + "xA", "A"},
        OutputCase{"line feed ends an open sequence", E + "[\nA", "A"},
        OutputCase{"unknown final bytes dropped", E + "[1:A" + E + "[2>B" + E + "[5hC", "ABC"},
        OutputCase{"second ESC ends a sequence", E + "[3" + E + "[1mX", "[1mX"},
        OutputCase{"pipe code after ESC: first SGR as text", E + "|07A", "[0;37mA"},
        OutputCase{"pipe code in a sequence", E + "[44m" + E + "[5|03A", E + "[0;44m[0;36mA"},
        OutputCase{"form feed clears", "\x0c", E + "[2J" + At(1, 1)},
        OutputCase{"bell and backspace drawn", "\x07\x08", "\x07\x08"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(AnsiDisplay, EachDrawnByteIsAWriteOfItsOwn) {
    ChildRun r = Display("ab\n" + E + "[1mc");
    std::vector<std::string> expected = {"\r\n", "a", "b", "\r", "\n", E + "[1mc"};
    EXPECT_EQ(r.WritesAfterStartup(), expected);
}

TEST(AnsiDisplay, MissingFileIsReportedOnItsOwnLine) {
    ShortStr name("/nonexistent/help.ans");
    ChildRun r = RunConsole("", [&] { AnsiDisplay(name); });
    EXPECT_EQ(r.Output(), "\r\nFile /nonexistent/help.ans not found.\r\n");
    EXPECT_EQ(r.Row(2, 37), "File /nonexistent/help.ans not found.");
}

TEST(AnsiDisplay, ReadErrorStopsTheProgram) {
    TempDir dir;  // a directory opens for reading, but cannot be read
    ShortStr name(dir.Path());
    ChildRun r = RunConsole("", [&] { AnsiDisplay(name); });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_NE(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.Output(), "\r\n");
}

TEST(AnsiDisplay, TextLandsInTheShadowScreen) {
    ChildRun r = Display(E + "[3;4H" + E + "[1;31mHi\n" + E + "[0;44mX");
    EXPECT_EQ(r.Row(3).substr(3, 2), "Hi");
    EXPECT_EQ(r.AttrAt(4, 3), 12);
    EXPECT_EQ(r.AttrAt(5, 3), 12);
    EXPECT_EQ(r.Row(4).substr(0, 2), "X ");
    EXPECT_EQ(r.AttrAt(1, 4), 0x17);
    EXPECT_EQ(r.state.attr, 0x17);
    EXPECT_EQ(r.state.cursorX, 2);
    EXPECT_EQ(r.state.cursorY, 4);
}

// ---- The "|" look-ahead at block boundaries ---------------------------------

struct BoundaryCase {
    const char* name;
    std::size_t barPos;  // 1-based file position of the "|"
    std::string after;   // the bytes after it (the file ends there)
    std::string tail;    // the expected end of the output
};
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class AnsiDisplayBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(AnsiDisplayBoundary, GivesBothBytesBack) {
    const BoundaryCase& c = GetParam();
    std::string file(c.barPos - 1, 'a');
    file += "|" + c.after;
    ChildRun r = Display(file);
    std::string out = r.Output();
    ASSERT_GE(out.size(), c.tail.size());
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.name;
    EXPECT_EQ(out.size(), 2 + (c.barPos - 1) + c.tail.size() - 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiDisplayBoundary,
    ::testing::Values(BoundaryCase{"bar last in block", 4096, "7x", "a|7x"},
                      BoundaryCase{"first byte last in block", 4095, "7x", "a|7x"},
                      BoundaryCase{"code across the boundary", 4095, "14Z", "a" + E + "[1m" + E + "[0;1;33mZ"},
                      BoundaryCase{"bar last in block, file ends", 4096, "", "a|"},
                      BoundaryCase{"one byte after the boundary, file ends", 4096, "q", "a|q"},
                      BoundaryCase{"doubled bar across the boundary", 4096, "|14Z",
                                   "a|" + E + "[1m" + E + "[0;1;33mZ"},
                      BoundaryCase{"second block, bar last", 8192, "x|", "a|x|"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---- Cursor sequences ---------------------------------------------------------

struct CursorCase {
    std::string file;
    int x, y;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.file); }

class AnsiDisplayCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(AnsiDisplayCursor, EndsAt) {
    ChildRun r = Display(GetParam().file);
    EXPECT_EQ(r.state.cursorX, GetParam().x) << GetParam().file.substr(1);
    EXPECT_EQ(r.state.cursorY, GetParam().y) << GetParam().file.substr(1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiDisplayCursor,
    ::testing::Values(CursorCase{E + "[5;3H", 3, 5}, CursorCase{E + "[H", 1, 1}, CursorCase{E + "[7;9f", 9, 7},
                      CursorCase{E + "[99;99H", 80, 25}, CursorCase{E + "[300;1H", 1, 25},
                      CursorCase{E + "[257;258H", 2, 1}, CursorCase{E + "[;5H", 5, 1},
                      CursorCase{E + "[10;10H" + E + "[3A", 10, 7}, CursorCase{E + "[10;10H" + E + "[99A", 10, 1},
                      CursorCase{E + "[10;10H" + E + "[0A", 10, 9}, CursorCase{E + "[255B", 1, 25},
                      CursorCase{E + "[256B", 1, 3},  // 256 counts as 0, so as 1
                      CursorCase{E + "[2147483647C", 80, 2}, CursorCase{E + "[10;10H" + E + "[3D", 7, 10},
                      CursorCase{E + "[10;10H" + E + "[99D", 1, 10}, CursorCase{E + "[1;75H\t", 80, 1},
                      CursorCase{E + "[1;5H\tx", 14, 1},
                      CursorCase{E + "[3;4H" + E + "[s" + E + "[10;10H" + E + "[u", 4, 3},
                      CursorCase{E + "[5;5H" + E + "[u", 1, 1}, CursorCase{E + "[1;1H" + E + "[K", 80, 1},
                      CursorCase{E + "[1;80H" + E + "[K", 80, 1}, CursorCase{E + "[3;10H" + E + "[6n", 17, 3},
                      CursorCase{E + "[?25;7H", 25, 1}));

TEST(AnsiDisplay, ClearToEndOfLineWritesBlanksUpToColumn79) {
    ChildRun r = Display(E + "[2;1Hxxxxxxxxxx" + E + "[2;3H" + E + "[K");
    std::string out = r.Output();
    EXPECT_EQ(out.substr(out.size() - 77), std::string(77, ' '));
    EXPECT_EQ(r.Row(2, 79), "xx" + std::string(77, ' '));
    ChildRun end = Display(E + "[2;80H" + E + "[K");
    EXPECT_EQ(end.Output(), "\r\n" + At(80, 2));
}

TEST(AnsiDisplay, PositionReportIsDrawnAsText) {
    ChildRun r = Display(E + "[3;10H" + E + "[6n");
    EXPECT_EQ(r.Output(), "\r\n" + At(10, 3) + E + "[3;10R");
    EXPECT_EQ(r.Row(3).substr(9, 7), E + "[3;10R");
}

// ---- Graphic rendition ----------------------------------------------------------

struct SgrCase {
    std::string file;
    std::uint8_t attr;
};
void PrintTo(const SgrCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.file); }

class AnsiDisplaySgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(AnsiDisplaySgr, LeavesAttribute) {
    ChildRun r = Display(GetParam().file);
    EXPECT_EQ(r.state.attr, GetParam().attr) << GetParam().file.substr(1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiDisplaySgr,
    ::testing::Values(SgrCase{E + "[1;34;42m" + E + "[m", 7}, SgrCase{E + "[1;34;42m" + E + "[0m", 7},
                      SgrCase{E + "[1;31m", 12}, SgrCase{E + "[31;1m", 12}, SgrCase{E + "[5m", 0x87},
                      SgrCase{E + "[5m" + E + "[44m", 0x17}, SgrCase{E + "[1;33;44m" + E + "[7m", 0x61},
                      SgrCase{E + "[1;33;44;5m" + E + "[7m", 0xE1},  // blink stays
                      SgrCase{E + "[1;286m", 8}, SgrCase{E + "[47;30;5;7m", 0x87},
                      SgrCase{E + "[4;22;38;39;49m", 7}, SgrCase{E + "[;1m", 15},
                      SgrCase{"|14|17", 0x1E}, SgrCase{"|12|05", 5}, SgrCase{E + "[5m|09", 0x89},
                      SgrCase{E + "[5m|20", 0x47}, SgrCase{E + "[44m|03", 0x13}));

// ---- Parameter text -----------------------------------------------------------

// A random parameter text of the bytes the renderer collects: digits, often
// in runs long enough to pass 2147483647, ";" (empty numbers too) and "?".
std::string RandomParams(std::mt19937& rng) {
    static const std::vector<std::string> kPieces = {";", ";", "?", "0", "1", "7", "25", "255", "256",
                                                     "2147483647", "2147483648", "21474836470", "99999999999",
                                                     "00000000000000000001", "4294967296"};
    std::string s;
    for (std::size_t n = rng() % 12; n > 0; --n) s += kPieces[rng() % kPieces.size()];
    return s;
}

// The renderer's reader against the text cut from its front, number by
// number, and once more past the end as a cursor move reads a missing second
// number.
TEST(AnsiParamReader, SameNumbersAsCuttingTheFront) {
    std::mt19937 rng(11);
    for (int n = 0; n < 5000; ++n) {
        std::string text = RandomParams(rng);
        const std::string written = text;
        AnsiParamReader params(written);
        std::vector<std::int32_t> got, expected;
        while (!text.empty()) {
            ASSERT_FALSE(params.AtEnd()) << written;
            expected.push_back(reference::ReferenceParseNumber(text));
            got.push_back(params.Next());
        }
        EXPECT_TRUE(params.AtEnd()) << written;
        expected.push_back(reference::ReferenceParseNumber(text));
        got.push_back(params.Next());
        ASSERT_EQ(got, expected) << written;
    }
}

// A long parameter text is read to its end, and the next sequence starts
// from its own first number.
TEST(AnsiDisplay, LongParameterTextThenAnotherSequence) {
    std::string file = E + "[";
    for (int i = 0; i < 5000; ++i) file += "1;";
    file += "44m" + E + "[3;4HX";
    ChildRun r = Display(file);
    EXPECT_EQ(r.Output(), "\r\n" + E + "[1m" + E + "[0;1;44m" + At(4, 3) + "X");
    EXPECT_EQ(r.AttrAt(4, 3), 0x1F);
}

TEST(AnsiDisplay, ReverseSendsTwoChanges) {
    ChildRun r = Display(E + "[1;33;44m" + E + "[7mX");
    // 7 -> 15 -> 14 -> 0x1E, then bright off (0x16) and the swap (0x61).
    EXPECT_EQ(r.Output(), "\r\n" + E + "[1m" + E + "[0;1;33m" + E + "[0;1;33;44m" + E + "[0;33;44m" + E +
                              "[0;34;43mX");
}

// ---- Keys and pace ----------------------------------------------------------------

TEST(AnsiDisplay, EscStopsAfterTheByteOfThatPass) {
    ChildRun r = Display("ABC", "\x1b");
    EXPECT_EQ(r.Output(), "\r\nA");
}

TEST(AnsiDisplay, OtherKeysAreUsedUp) {
    ChildRun r = Display("ABC", "q");
    EXPECT_EQ(r.Output(), "\r\nABC");
}

// ---- Pace: where the pauses fall ---------------------------------------------------

// Stands in for the delay in the child: marks each pause in the output
// stream, between the bytes drawn before and after it, as "{ms}".
void MarkPause(std::uint16_t ms) {
    std::string mark = "{";
    mark += std::to_string(ms);
    BufAddStr(ShortStr(mark + "}"));
    BufFlush();
}

ChildRun DisplayMarkingPauses(const std::string& bytes, const std::string& keys, std::int32_t pace) {
    TempDir dir;
    dir.Write("help.ans", bytes);
    ShortStr name(dir.File("help.ans"));
    return RunConsole(keys, [&] {
        AnsiDelay = MarkPause;
        AnsiDisplay(name, pace);
    });
}

// The pass that takes the end of the file: its mark stands at block
// position 1, so pace 1 pauses there too.
constexpr std::size_t kEndPass = 0;

// The drawing of bytes (plain text) with a 6 ms pause before each byte whose
// 1-based file position is listed.
std::string PausedBefore(const std::string& bytes, std::vector<std::size_t> positions) {
    auto listed = [&](std::size_t p) { return std::find(positions.begin(), positions.end(), p) != positions.end(); };
    std::string out = "\r\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (listed(i + 1)) out += "{6}";
        out += bytes[i];
    }
    if (listed(kEndPass)) out += "{6}";
    return out;
}

std::vector<std::size_t> Multiples(std::size_t step, std::size_t upTo, std::size_t offset = 0) {
    std::vector<std::size_t> v;
    for (std::size_t p = step; p <= upTo; p += step) v.push_back(offset + p);
    return v;
}

struct PaceCase {
    const char* name;
    std::size_t length;  // bytes "a" in the file
    std::string keys;    // waiting before the first pass, read one per pass
    std::int32_t pace;
    std::vector<std::size_t> pauses;  // file positions drawn right after a pause
};

TEST(AnsiDisplayPace, PausesBeforeEveryByteAtAMultipleOfThePace) {
    const std::vector<std::size_t> none;
    const PaceCase cases[] = {
        {"pace 1", 5, "", 1, {1, 2, 3, 4, 5, kEndPass}},
        {"pace 6", 20, "", 6, {6, 12, 18}},
        {"pace 0", 20, "", 0, none},
        {"negative pace", 20, "", -6, none},
        {"star sets 20", 45, "*", 1, {20, 40}},
        {"plus adds 3", 10, "+", 0, {3, 6, 9}},
        {"minus takes 3", 10, "-", 7, {4, 8}},
        {"minus below zero", 10, "-", 1, none},
        {"slash without a second argument gives 0", 10, "/", 1, none},
        // Alt-X: 0 in the first pass, then its scan code 45, which acts as "-".
        {"extended key, one code per pass", 10, "\x1bx", 6, {3, 6, 9}},
        {"other keys change nothing", 10, "q", 5, {5, 10}},
        // Positions count within each 4096-byte block.
        {"block boundary, pace 6", 4108, "", 6, [] {
             auto v = Multiples(6, 4096);
             for (std::size_t p : Multiples(6, 12, 4096)) v.push_back(p);
             return v;
         }()},
        {"block boundary, pace 4096", 8193, "", 4096, {4096, 8192}},
        {"pace beyond the block", 8192, "", 5000, none},
    };
    for (const auto& c : cases) {
        std::string file(c.length, 'a');
        EXPECT_EQ(DisplayMarkingPauses(file, c.keys, c.pace).Output(), PausedBefore(file, c.pauses)) << c.name;
    }
}

TEST(AnsiDisplayPace, BytesAfterABarPauseOnlyWhenTakenAgain) {
    const struct {
        const char* name;
        std::string file;
        std::string keys;
        std::int32_t pace;
        std::string output;
    } cases[] = {
        // The code's digits (positions 3 and 4) are no passes of their own;
        // |07 on attribute 7 sends nothing.
        {"pipe code", "a|07b", "", 2, "\r\na{6}b"},
        // No code: x and y are taken again by the next passes, at their own
        // positions.
        {"no code", "a|xyb", "", 2, "\r\na{6}|x{6}yb"},
        {"no code across the block boundary", std::string(4094, 'a') + "|xyb", "", 4096,
         "\r\n" + std::string(4094, 'a') + "|{6}xyb"},
        {"Esc: the byte of that pass is still drawn", "abc", "\x1b", 1, "\r\n{6}a"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayMarkingPauses(c.file, c.keys, c.pace).Output(), c.output) << c.name;
}

// One run with the real delay: 100 pauses take at least 100 * 6 ms.
TEST(AnsiDisplayPace, RealPausesTakeTheirTime) {
    EXPECT_GE(DisplaySeconds(std::string(100, 'a'), "", 1), 100 * 0.006);
}

// Run by ctest with "2" as the second command-line argument (see
// CMakeLists.txt); without it "/" gives pace 0.
TEST(AnsiDisplayPaceArgument, SlashReadsTheSecondArgument) {
    std::string arg = SecondArgumentForTest();
    if (arg.empty()) GTEST_SKIP() << "run without a second argument";
    ASSERT_EQ(arg, "2");
    std::string file(7, 'a');
    EXPECT_EQ(DisplayMarkingPauses(file, "/", 5).Output(), PausedBefore(file, {2, 4, 6}));
    // Alt-V, scan code 47, acts as "/" in the second pass.
    EXPECT_EQ(DisplayMarkingPauses(file, "\x1bv", 5).Output(), PausedBefore(file, {2, 4, 6}));
}

// ---- Colour tables ---------------------------------------------------------------

// The console's digit string is the one table of the colour permutation; the
// ANSI-to-PC table and the renderer's SGR table are made from it.
TEST(ColourTables, EveryFormHoldsThePermutation) {
    EXPECT_STREQ(AnsiTable, "04261537");
    EXPECT_EQ(AnsiColours, (std::array<std::int32_t, 8>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(ColorTable, (std::array<std::uint8_t, 18>{0, 4, 2, 6, 1, 5, 3, 7, 0, 0, 0x00, 0x40, 0x20, 0x60, 0x10,
                                                        0x50, 0x30, 0x70}));
}

// ---- Pipe colour texts ----------------------------------------------------------

TEST(xAnsi_Color, GivesTheTableTexts) {
    const char* fg[8] = {"0", "4", "2", "6", "1", "5", "3", "7"};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(xAnsi_Color(n, 7).str(), E + "[0;3" + fg[n] + "m" + E + "[40m") << n;
        EXPECT_EQ(xAnsi_Color(n + 8, 7).str(), E + "[1;3" + fg[n] + "m") << n + 8;
        EXPECT_EQ(xAnsi_Color(n + 16, 7).str(), E + "[4" + fg[n] + "m") << n + 16;
    }
    EXPECT_EQ(xAnsi_Color(7, 0x1E).str(), E + "[0;37m" + E + "[44m");
    EXPECT_EQ(xAnsi_Color(2, 0x90).str(), E + "[0;32m" + E + "[44m");  // blink bit ignored
    EXPECT_EQ(xAnsi_Color(24, 7).str(), "");
    EXPECT_EQ(xAnsi_Color(255, 7).str(), "");
}

struct Pipe2AnsiCase {
    std::uint8_t attr, colour;
    std::string text;
};

TEST(Pipe2Ansi, ShortestChangeFromTheScreenAttribute) {
    const Pipe2AnsiCase cases[] = {
        {7, 7, ""},  {7, 2, E + "[32m"},  {7, 12, E + "[1;31m"},  {7, 16, ""},
        {7, 17, E + "[44m"}, {7, 24, ""}, {15, 3, E + "[0;36;40m"}, {15, 9, E + "[34m"},
        {15, 15, ""}, {0x1E, 4, E + "[0;31;44m"}, {0x1E, 17, ""}, {0x9E, 22, E + "[43m"},
    };
    for (const auto& c : cases) {
        ChildRun r = RunConsoleResult("", [&] {
            Screen.SetTextAttr(c.attr);
            std::string s = Pipe2Ansi(c.colour).str();
            if (Screen.TextAttr != c.attr) s += "<attribute changed>";
            return s;
        });
        EXPECT_EQ(r.result, c.text) << int(c.attr) << " to " << int(c.colour);
    }
}

}  // namespace
