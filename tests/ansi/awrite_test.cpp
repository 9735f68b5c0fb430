// The streaming ANSI writer and file playback, drawn in a child whose terminal
// is a packet socket.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ansi/xansi.h"
#include "console_child.h"
#include "support/tempdir.h"

using console_child::ChildRun;
using console_child::RunConsole;
using console_child::RunConsoleResult;

namespace {

const std::string E = "\x1b";
// Row comes before column, as in the sequences the writer sends. For example, At(1, 3) gives ESC
// [3;1H.
std::string At(int x, int y) { return E + "[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// AWrite of each text in turn, from attribute attr.
ChildRun Stream(std::vector<std::string> texts, std::uint8_t attr = 7) {
    // Each text is its own AWrite call, so a sequence can be split across calls.
    return RunConsole("", [&] {
        Screen.SetTextAttr(attr);
        for (const auto& t : texts) AWrite(t);
    });
}

// ---- Cursor sequences ---------------------------------------------------------

struct CursorCase {
    std::string text;
    int x, y;
};
// The case is named by its text alone in gtest's parameter listings.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class AWriteCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(AWriteCursor, EndsAt) {
    ChildRun r = Stream({GetParam().text});
    // substr(1) leaves the Esc byte out of the failure message.
    EXPECT_EQ(r.state.cursorX, GetParam().x) << GetParam().text.substr(1);
    EXPECT_EQ(r.state.cursorY, GetParam().y) << GetParam().text.substr(1);
}

// Traced: a missing or zero position becomes 1, and moves stop at row 25 and column 80. A zero
// count still moves one column (70 to 71). Column 300 lands at 44 (300 less 256) while row 300
// stops at 25. Restore without a save goes to 1,1, and '?' and spaces inside the parameters are
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AWriteCursor,
    ::testing::Values(CursorCase{E + "[2;10H", 10, 2}, CursorCase{E + "[5H", 1, 5}, CursorCase{E + "[H", 1, 1},
                      CursorCase{E + "[7;9f", 9, 7}, CursorCase{E + "[0;0H", 1, 1},
                      CursorCase{E + "[20;1H" + E + "[99B", 1, 25}, CursorCase{E + "[20;1H" + E + "[B", 1, 21},
                      CursorCase{E + "[1;70H" + E + "[99C", 80, 1}, CursorCase{E + "[1;70H" + E + "[0C", 71, 1},
                      CursorCase{E + "[5;5H" + E + "[99A", 5, 1}, CursorCase{E + "[5;5H" + E + "[99D", 1, 5},
                      CursorCase{E + "[5;5H" + E + "[2A", 5, 3}, CursorCase{E + "[5;5H" + E + "[2D", 3, 5},
                      CursorCase{E + "[300;300H", 44, 25}, CursorCase{E + "[1;1H" + E + "[2147483647B", 1, 25},
                      CursorCase{E + "[5;5H" + E + "[99999999999C", 6, 5},  // out of range: 0, then 1
                      CursorCase{E + "[3;4H" + E + "[s" + E + "[9;9H" + E + "[u", 4, 3},
                      CursorCase{E + "[5;5H" + E + "[u", 1, 1},
                      CursorCase{E + "[?3;4H", 4, 3}, CursorCase{E + "[ 3 ; 4 H", 4, 3},
                      CursorCase{E + "[5;5H" + E + "[3;" + E + "[1C", 6, 5}));  // ESC abandons a sequence

TEST(AWrite, EndsAtTheWindowWidth) {
    ChildRun r = RunConsole("", [] {
        // The cursor stops at the window's right edge rather than at column 80.
        WindMax = 39;  // a 40-column terminal
        AWrite(E + "[1;30H" + E + "[99C");
    });
    EXPECT_EQ(r.state.cursorX, 40);
}

// ---- Graphic rendition ----------------------------------------------------------

struct SgrCase {
    // from is the attribute before the text; attr is the one expected after it.
    std::uint8_t from;
    std::string text;
    std::uint8_t attr;
};
void PrintTo(const SgrCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class AWriteSgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(AWriteSgr, LeavesAttribute) {
    ChildRun r = Stream({GetParam().text}, GetParam().from);
    EXPECT_EQ(r.state.attr, GetParam().attr) << GetParam().text.substr(1);
}

// The expected values show ANSI red, yellow and blue becoming 4, 6 and 1, with bold adding 8: 7
// with 1;31 gives 12, and 44;33 gives background 1 with foreground 6, which is 0x16. Reverse from
// 0x1E and from 0x9E both give 0x61. With background 41, adding 5 leaves foreground 7 (0x47). With
// 1;;31 the empty 0 clears the bold first, leaving 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, AWriteSgr,
    ::testing::Values(SgrCase{0x1E, E + "[m", 7}, SgrCase{0x1E, E + "[0m", 7}, SgrCase{7, E + "[1;31m", 12},
                      SgrCase{7, E + "[31;1m", 12}, SgrCase{0x1E, E + "[7m", 0x61}, SgrCase{0x9E, E + "[7m", 0x61},
                      SgrCase{7, E + "[44;33m", 0x16}, SgrCase{7, E + "[8m", 0}, SgrCase{15, E + "[34m", 9},
                      SgrCase{7, E + "[4;5;22;39;49;90m", 7}, SgrCase{7, E + "[41;5m", 0x47},
                      SgrCase{7, E + "[45m", 0x57}, SgrCase{7, E + "[43;1m", 0x6F},
                      SgrCase{0x1E, E + "[;34m", 1},       // first parameter empty: 0, then 34
                      SgrCase{7, E + "[1;99999999999m", 7},  // too large: 0 resets
                      SgrCase{7, E + "[1;;31m", 4}));        // an empty parameter is 0

TEST(AWrite, ColourStepsReachTheTerminal) {
    ChildRun r = Stream({E + "[1;31mAB"});
    // HighVideo and TextColor each pass through foreground 0.
    EXPECT_EQ(r.Output(), E + "[30m" + E + "[0;1m" + E + "[0;30m" + E + "[0;1;31mAB");
    // The third cell is still blank and nothing else was drawn.
    EXPECT_EQ(r.Row(1, 3), "AB ");
    EXPECT_EQ(r.AttrAt(1, 1), 12);
}

TEST(AWrite, TwelveParametersKeepTheFirstNineAndTheLast) {
    ChildRun r = RunConsoleResult("", [] {
        AWrite(E + "[1;2;3;4;5;6;7;8;9;10;11;12m");
        std::string s;
        // AnsiParams holds ten values: the tenth slot ends with the last parameter, 12.
        for (int p : AnsiParams) s += std::to_string(p) + " ";
        return s + "attr " + std::to_string(Screen.TextAttr);
    });
    // 1 bright (15), 7 swaps (0x70), 8 gives 0; the rest are ignored.
    EXPECT_EQ(r.result, "1 2 3 4 5 6 7 8 9 12 attr 0");
}

// ---- Erasing ----------------------------------------------------------------------

TEST(AWrite, ClearScreenOnlyForTwo) {
    // Erase modes 0 and 1 and a bare J send nothing. Mode 2 sends the clear and then homes the
    // cursor.
    EXPECT_EQ(Stream({E + "[J" + E + "[0J" + E + "[1J"}).Output(), "");
    EXPECT_EQ(Stream({E + "[2J"}).Output(), E + "[2J" + At(1, 1));
}

TEST(AWrite, ClearToEndOfLineGoesOutWithTheNextText) {
    // "ab" is flushed first, and the erase goes out as ESC [K in the same write as the text that
    // follows it.
    ChildRun r = Stream({"ab" + E + "[1Kcd"});
    std::vector<std::string> writes = {"ab", E + "[Kcd"};
    EXPECT_EQ(r.WritesAfterStartup(), writes);
}

// ---- Text ----------------------------------------------------------------------

TEST(AWrite, EscapeWithoutBracketIsText) {
    // The lone Esc is dropped and the bytes after it are drawn as plain text.
    ChildRun r = Stream({E + "cx[1]"});
    EXPECT_EQ(r.Output(), "cx[1]");
    EXPECT_EQ(r.Row(1, 5), "cx[1]");
}

TEST(AWrite, SequenceSplitOverCalls) {
    // Parser state and the open sequence survive between calls. Row 2 shows B at column 5, with
    // blanks before it.
    ChildRun r = Stream({E + "[1", ";31mA", E, "[2;5HB"});
    EXPECT_EQ(r.AttrAt(1, 1), 12);
    EXPECT_EQ(r.Row(1, 1), "A");
    EXPECT_EQ(r.Row(2, 5), "    B");
    EXPECT_EQ(r.state.attr, 12);
}

TEST(AWrite, PrivateModeIsIgnored) {
    ChildRun r = Stream({E + "[?25h"});
    EXPECT_EQ(r.Output(), "");
    EXPECT_EQ(r.state.cursorX, 1);
}

TEST(AWrite, OneWritePerRunKeeps255Bytes) {
    // A text run is written in one write of at most 255 bytes. The other 45 bytes and the CR LF
    // that follow it never reach the output; only the next command and its text do.
    ChildRun r = Stream({std::string(300, 'a') + "\r\n" + E + "[3;1Hxy"});
    EXPECT_EQ(r.Output(), std::string(255, 'a') + At(1, 3) + "xy");
}

TEST(AWrite, PendingTextIsWrittenBeforeTheCommand) {
    // Text gathered before a command is flushed as its own write, ahead of that command's write.
    ChildRun r = Stream({"ab" + E + "[3;1Hcd"});
    std::vector<std::string> writes = {"ab", At(1, 3), "cd"};
    EXPECT_EQ(r.WritesAfterStartup(), writes);
    EXPECT_EQ(r.Row(1, 2), "ab");
    EXPECT_EQ(r.Row(3, 2), "cd");
}

// ---- File playback ---------------------------------------------------------------

ChildRun Play(const std::string& bytes, const std::string& keys = "", std::int32_t pace = -1) {
    TempDir dir;
    dir.Write("f.txt", bytes);
    ShortStr name(dir.File("f.txt"));
    return RunConsole(keys, [&] {
        // A negative pace selects plain DispFile; any other pace selects DispFileSpeed with it.
        if (pace < 0) DispFile(name);
        else DispFileSpeed(name, pace);
    });
}

struct PlayCase {
    const char* name;
    std::string file;
    std::string output;
};

TEST(DispFile, LastLineHasNoLineBreak) {
    // LF, CR and CR LF each end a line and come out as CR LF, except after the last line. An empty
    // line is kept, and an empty file writes nothing.
    const PlayCase cases[] = {
        {"LF lines", "one\ntwo\n", "one\r\ntwo"},
        {"no final line end", "one\ntwo", "one\r\ntwo"},
        {"CR and CR LF", "a\rb\r\nc", "a\r\nb\r\nc"},
        {"empty line kept", "a\n\nb\n", "a\r\n\r\nb"},
        {"empty file", "", ""},
        {"sequence open at the line end", "AB" + E + "[1\nCD", "AB\nCD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Play(c.file).Output(), c.output) << c.name;
}

TEST(DispFile, LineEndInsideASequence) {
    // The CR ends the open sequence as its final byte; the LF is text, which
    // moves down without going back to column 1.
    ChildRun r = Play("AB" + E + "[1\nCD");
    EXPECT_EQ(r.Row(2, 4), "  CD");
    // The sequence closed by CR changes no attribute, so 7 remains.
    EXPECT_EQ(r.state.attr, 7);
}

TEST(DispFile, MissingFileDrawsNothing) {
    // Both an empty name and a path that cannot be opened must produce no output in either mode.
    for (const char* name : {"", "/nonexistent/f.txt"}) {
        ShortStr n(name);
        EXPECT_EQ(RunConsole("", [&] { DispFile(n); }).Output(), "") << name;
        EXPECT_EQ(RunConsole("", [&] { DispFileSpeed(n, 6); }).Output(), "") << name;
    }
}

TEST(DispFileSpeed, WritesLineByLine) {
    ChildRun r = Play("one\ntwo\nthree\n", "", 6);
    // With a pace each line is flushed as its own write.
    std::vector<std::string> writes = {"one\r\n", "two\r\n", "three"};
    EXPECT_EQ(r.WritesAfterStartup(), writes);
}

// Stands in for the delay in the child: marks each pause in the output
// stream, after the line it follows, as "{ms}".
void MarkPause(std::uint16_t ms) {
    std::string mark = "{";
    mark += std::to_string(ms);
    // The mark is flushed at once, so it lands in the output right after the line it follows.
    BufAddStr(ShortStr(mark + "}"));
    BufFlush();
}

ChildRun PlayMarkingPauses(const std::string& bytes, const std::string& keys, std::int32_t pace) {
    TempDir dir;
    dir.Write("f.txt", bytes);
    ShortStr name(dir.File("f.txt"));
    return RunConsole(keys, [&] {
        // The delay hook is replaced, so no real time passes and each pause shows up as text.
        AnsiDelay = MarkPause;
        DispFileSpeed(name, pace);
    });
}

// Keys wait before the first line; at most one is read after each line's
// pause.
TEST(DispFileSpeed, PausesAfterEachLineByThePaceTheKeysSet) {
    const struct {
        const char* name;
        std::string file;
        std::string keys;
        std::int32_t pace;
        std::string output;
    } cases[] = {
        {"no keys", "one\ntwo\nthree\n", "", 6, "one\r\n{6}two\r\n{6}three{6}"},
        {"pace 0 still calls the delay", "a\nb", "", 0, "a\r\n{0}b{0}"},
        {"low 16 bits of the pace", "a\nb", "", 70000, "a\r\n{4464}b{4464}"},
        {"Esc stops after the line", "one\ntwo\nthree\n", "\x1b", 6, "one\r\n{6}"},
        {"star sets 1000", "a\nb\nc", "*", 6, "a\r\n{6}b\r\n{1000}c{1000}"},
        {"plus adds 5", "a\nb\nc", "+", 6, "a\r\n{6}b\r\n{11}c{11}"},
        {"minus takes 5", "a\nb\nc", "-", 12, "a\r\n{12}b\r\n{7}c{7}"},
        {"minus stops at 0", "a\nb\nc", "--", 6, "a\r\n{6}b\r\n{1}c{0}"},
        {"slash restores the starting pace", "a\nb\nc\nd", "--/", 10, "a\r\n{10}b\r\n{5}c\r\n{0}d{10}"},
        {"other keys change nothing", "a\nb", "q", 6, "a\r\n{6}b{6}"},
        // Alt-X twice: 0, 45 ("-"), 0, 45, one byte per line.
        {"extended key, a byte per line", "a\nb\nc\nd\ne", "\x1bx\x1bx", 10,
         "a\r\n{10}b\r\n{10}c\r\n{5}d\r\n{5}e{0}"},
    };
    // Traced: 70000 keeps its low 16 bits, 4464 (70000 less 65536). Two minuses take 6 to 1 and
    // then 0. "--/" takes 10 to 5, then 0, then back to 10.
    for (const auto& c : cases) EXPECT_EQ(PlayMarkingPauses(c.file, c.keys, c.pace).Output(), c.output) << c.name;
}

// One run with the real delay, timed in the child: 100 lines at pace 10 take
// at least a second.
TEST(DispFileSpeed, RealPausesTakeTheirTime) {
    TempDir dir;
    std::string lines;
    // Each of the 100 lines is followed by a pause of pace 10, which the check below counts as 10
    // ms.
    for (int i = 0; i < 100; ++i) lines += "x\n";
    dir.Write("f.txt", lines);
    ShortStr name(dir.File("f.txt"));
    ChildRun r = RunConsoleResult("", [&] {
        auto t0 = std::chrono::steady_clock::now();
        DispFileSpeed(name, 10);
        // The elapsed time is measured in the child and sent back as text in the body's result.
        return std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    EXPECT_GE(std::stod(r.result), 100 * 0.010);
}

}  // namespace
