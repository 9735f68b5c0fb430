// Drawing the page image: the exact writes that reach the terminal, the
// shadow screen and the tracked cursor, checked in a child process whose
// standard output keeps write boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ansi/xwikiviewer.h"
#include "console/xcrt.h"
#include "support/pty.h"

namespace {

struct DrawState {
    std::uint8_t TextAttr = 0;
    std::uint8_t CursorX = 0;
    std::uint8_t CursorY = 0;
    TConsoleScreenRec Buffer{};

    std::string Row(int y) const {
        std::string s;
        for (int x = 1; x <= 80; ++x) s += static_cast<char>(Buffer[y][x].UnicodeChar);
        return s;
    }
};

struct DrawRun {
    std::vector<std::string> Writes;  // the writes after those of console start-up
    DrawState State;                  // console state when the body returned
    std::string Extra;                // what the body returned
    int ExitCode = -1;
};

const std::string StartupClear = "\x1b[2J\x1b[1;1H";

// Starts the console in a child, loads the stream into a fresh image and runs
// the body on it.
DrawRun RunDraw(const std::string& stream, const std::function<std::string(TMsgBaseAnsi&)>& body) {
    TerminalChild child(
        [&] {
            ConsoleStartup();
            auto img = std::make_unique<TMsgBaseAnsi>(nullptr, false);
            img->ProcessBuf(reinterpret_cast<const std::uint8_t*>(stream.data()),
                            static_cast<std::uint16_t>(stream.size()));
            const std::string extra = body(*img);
            DrawState st;
            st.TextAttr = Screen.TextAttr;
            st.CursorX = Screen.CursorX;
            st.CursorY = Screen.CursorY;
            st.Buffer = Screen.Buffer;
            TerminalChild::Report(std::string(reinterpret_cast<const char*>(&st), sizeof st));
            TerminalChild::Report(extra);
            ConsoleShutdown();
            return 0;
        },
        {TerminalChild::Mode::Packets});
    DrawRun run;
    run.ExitCode = child.ExitCode();
    const std::string& rep = child.Reports();
    if (rep.size() >= sizeof(DrawState)) {
        std::memcpy(&run.State, rep.data(), sizeof(DrawState));
        run.Extra = rep.substr(sizeof(DrawState));
    }
    const auto& m = child.Messages();
    std::size_t first = 0;
    while (first < m.size() && m[first] != StartupClear) ++first;
    if (first < m.size()) run.Writes.assign(m.begin() + static_cast<std::ptrdiff_t>(first) + 1, m.end());
    return run;
}

std::vector<std::string> Blanks(std::size_t n) { return std::vector<std::string>(n, " "); }

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Pad(std::string s) {
    s.resize(80, ' ');
    return s;
}

}  // namespace

// Each cell is one write (its colour change, if any, and its character);
// never-written cells and byte 255 show as blanks in their attribute.
TEST(PageImageDraw, WriteLineSendsEachCellWithColourChangesOnly) {
    DrawRun run = RunDraw("|04ab\x1b[44mc\xff", [](TMsgBaseAnsi& img) {
        img.WriteLine(3, 1, true);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const auto expected = Join({{"\x1b[3;1H", "\x1b[31ma", "b", "\x1b[0;31;44mc", " ", "\x1b[0;30m "},
                                Blanks(74),
                                {"\r"}});
    EXPECT_EQ(run.Writes, expected);
    EXPECT_EQ(run.State.Row(3), Pad("abc"));
    EXPECT_EQ(run.State.Buffer[3][1].Attributes, 4);
    EXPECT_EQ(run.State.Buffer[3][4].Attributes, 20);
    EXPECT_EQ(run.State.Buffer[3][5].Attributes, 0);
    EXPECT_EQ(run.State.Buffer[3][79].Attributes, 0);
    EXPECT_EQ(run.State.Buffer[3][80].Attributes, 7);  // column 80 is never drawn
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 3);
    EXPECT_EQ(run.State.TextAttr, 0);
}

TEST(PageImageDraw, WriteLinePastImageDoesNothing) {
    DrawRun run = RunDraw("one", [](TMsgBaseAnsi& img) {
        img.WriteLine(3, 2, true);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Writes.empty());
    EXPECT_EQ(run.State.CursorY, 1);
}

// Lines of the image, then rows past it as 79 blanks and a line end in the
// attribute left by the last cell drawn.
TEST(PageImageDraw, DrawPageDrawsLinesThenBlankRows) {
    DrawRun run = RunDraw("x\ny", [](TMsgBaseAnsi& img) {
        img.DrawPage(1, 3, 1);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const auto expected = Join({{"\x1b[1;1H", "\x1b[1;1H", "x", "\x1b[30m "},
                                Blanks(77),
                                {"\r", "\x1b[2;1H", "\x1b[2;1H", "\x1b[0my", "\x1b[30m "},
                                Blanks(77),
                                {"\r", "\x1b[3;1H", std::string(79, ' ') + "\r\n"}});
    EXPECT_EQ(run.Writes, expected);
    EXPECT_EQ(run.State.Row(1), Pad("x"));
    EXPECT_EQ(run.State.Row(2), Pad("y"));
    EXPECT_EQ(run.State.Buffer[3][1].Attributes, 0);
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 4);
}

TEST(PageImageDraw, DrawPageBeyondImageFillsRowsInCallersAttribute) {
    DrawRun run = RunDraw("only", [](TMsgBaseAnsi& img) {
        Screen.SetTextAttr(31);
        img.DrawPage(1, 2, 5);
        img.DrawPage(3, 2, 1);  // no rows at all: only the final flush
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<std::string> expected = {"\x1b[1;44m\x1b[1;1H", std::string(79, ' ') + "\r\n",
                                               "\x1b[2;1H", std::string(79, ' ') + "\r\n"};
    EXPECT_EQ(run.Writes, expected);
    for (int row = 1; row <= 2; ++row) {
        EXPECT_EQ(run.State.Row(row), std::string(80, ' '));
        EXPECT_EQ(run.State.Buffer[row][79].Attributes, 31);
    }
    EXPECT_EQ(run.State.CursorY, 3);
}

// DrawLine goes to the output buffer only: 80 cells, no line end, one write
// when flushed, and neither the shadow screen nor the cursor follows.
TEST(PageImageDraw, DrawLineBuffersAWholeLine) {
    DrawRun run = RunDraw("ab\n\x1b[1;31mcd", [](TMsgBaseAnsi& img) {
        img.DrawLine(2, 1, false);
        img.DrawLine(4, 2, false);
        img.DrawLine(5, 3, true);  // past the image: attribute 7 and erase to line end
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::string line1 = "\x1b[2;1H" "ab" "\x1b[30m" + std::string(78, ' ');
    const std::string line2 = "\x1b[4;1H" "\x1b[0;1;31m" "cd" "\x1b[0;30m" + std::string(78, ' ');
    const std::string past = "\x1b[5;1H" "\x1b[0m" "\x1b[K";
    ASSERT_EQ(run.Writes.size(), 1u);
    EXPECT_EQ(run.Writes[0], line1 + line2 + past);
    EXPECT_EQ(run.State.Row(2), std::string(80, ' '));
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 1);
    EXPECT_EQ(run.State.TextAttr, 7);
}

TEST(PageImageDraw, AnsiGotoXYFillsInTrackedCursor) {
    DrawRun run = RunDraw("", [](TMsgBaseAnsi&) {
        GotoXY(7, 3);
        return AnsiGotoXY(0, 0).str() + "|" + AnsiGotoXY(12, 0).str() + "|" + AnsiGotoXY(0, 9).str() +
               "|" + AnsiGotoXY(80, 25).str();
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, "\x1b[3;7H|\x1b[3;12H|\x1b[9;7H|\x1b[25;80H");
}

TEST(PageImageDraw, PrintAllWritesEveryLineWithLineEnds) {
    DrawRun run = RunDraw("|14first\n|02second", [](TMsgBaseAnsi& img) {
        img.PrintAll();
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    std::string all;
    for (const auto& w : run.Writes) all += w;
    const std::string expected = "\x1b[1;33mfirst" "\x1b[0;30m" + std::string(74, ' ') + "\r\n" +
                                 "\x1b[0;32msecond" "\x1b[0;30m" + std::string(73, ' ') + "\r\n";
    EXPECT_EQ(all, expected);
    EXPECT_EQ(run.State.Row(1), Pad("first"));
    EXPECT_EQ(run.State.Row(2), Pad("second"));
    EXPECT_EQ(run.State.Buffer[1][1].Attributes, 14);
    EXPECT_EQ(run.State.Buffer[2][1].Attributes, 2);
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 3);
}
