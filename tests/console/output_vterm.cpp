// What the user sees: the output object's bytes fed to libvterm, a real
// terminal emulator, checked against the PC attributes and the shadow screen.
#include <vterm.h>

#include <gtest/gtest.h>

#include <memory>

#include "console/console_output.h"
#include "output_harness.h"

namespace {

// PC colour of ANSI colour n: the permutation is its own inverse.
int PcColour(int ansi) { return AnsiTable[ansi & 7] - '0'; }

class Terminal {
public:
    Terminal() : vt_(vterm_new(25, 80), vterm_free) {
        vterm_set_utf8(vt_.get(), 0);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
    }
    void Feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
    void Feed(const std::vector<std::string>& writes) {
        for (const auto& w : writes) Feed(w);
    }

    // The cell as a PC cell: bright is bold, blink the blink bit; the
    // terminal's default colours count as grey on black.
    TCharInfo Cell(int x, int y) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
        int fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? 7 : PcColour(c.fg.indexed.idx);
        int bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? 0 : PcColour(c.bg.indexed.idx);
        if (c.attrs.bold) fg |= 8;
        if (c.attrs.blink) bg |= 8;
        const std::uint8_t ch = c.chars[0] ? static_cast<std::uint8_t>(c.chars[0]) : ' ';
        return TCharInfo{static_cast<std::uint8_t>(fg | bg << 4), ch};
    }
    std::string Text(int y, int from, int to) const {
        std::string s;
        for (int x = from; x <= to; ++x) s += static_cast<char>(Cell(x, y).UnicodeChar);
        return s;
    }
    std::pair<int, int> Cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
        return {p.col + 1, p.row + 1};
    }

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_ = nullptr;
};

const std::string Creation = Esc + "(U" + Esc + "[0m" + Esc + "[2J" + Esc + "[1;1H";

// An absolute sequence for attribute A, written independently of the code
// under test: reset, then every part.
std::string Absolute(int a) {
    std::string s = Esc + "[0";
    if ((a & 15) > 7) s += ";1";
    if ((a >> 4) > 7) s += ";5";
    s += ";3" + std::string(1, AnsiTable[a & 7]) + ";4" + std::string(1, AnsiTable[(a >> 4) & 7]) + "m";
    return s;
}

TEST(OutputOnTerminal, EveryColourChangeShowsExactlyTheTargetAttribute) {
    auto run = RunOutput([](TOutput& s) {
        std::string out;
        for (int from = 0; from < 256; ++from)
            for (int to = 0; to < 256; ++to) {
                s.SetTextAttr(static_cast<std::uint8_t>(from));
                out += s.AttrToAnsi(static_cast<std::uint8_t>(to)).str() + '\n';
            }
        return out;
    });
    ASSERT_EQ(run.ExitCode, 0);
    std::size_t pos = 0;
    Terminal t;
    for (int from = 0; from < 256; ++from)
        for (int to = 0; to < 256; ++to) {
            const std::size_t nl = run.Extra.find('\n', pos);
            ASSERT_NE(nl, std::string::npos);
            const std::string seq = run.Extra.substr(pos, nl - pos);
            pos = nl + 1;
            ASSERT_EQ(seq.empty(), from == to) << from << "->" << to;
            ASSERT_LE(seq.size(), 14u) << from << "->" << to;  // ESC [ + 11 + m
            t.Feed(Esc + "[1;1H" + Absolute(from) + seq + "X");
            ASSERT_EQ(t.Cell(1, 1), (TCharInfo{static_cast<std::uint8_t>(to), 'X'}))
                << from << "->" << to << " via " << seq.substr(1);
        }
}

// Draws a small screen: coloured text, pipe codes, a status line written
// through the buffer only.
void DrawScene(TOutput& s) {
    s.WriteXY(10, 5, 31, "Hello");
    s.CursorXY(1, 7);
    s.WritePipe("|14yellow |17on blue|07 plain");
    s.WriteXY(1, 12, 0x8C, "blinking red");
    s.WriteXYPipe(1, 1, 31, 80, "|15status |14line");
}

TEST(OutputOnTerminal, ScreenShowsTheTextAndTheStatusLineIsOutsideTheShadow) {
    auto run = RunOutput([](TOutput& s) {
        DrawScene(s);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    Terminal t;
    t.Feed(Creation);
    t.Feed(run.Writes);
    for (int y : {5, 7, 12})
        for (int x = 1; x <= 80; ++x)
            ASSERT_EQ(t.Cell(x, y), run.State.Buffer[y][x]) << x << "," << y;
    EXPECT_EQ(t.Text(7, 1, 23), "yellow on blue plain   ");
    EXPECT_EQ(t.Cell(8, 7), (TCharInfo{0x1E, 'o'}));
    EXPECT_EQ(t.Text(1, 1, 14), "status line   ");
    EXPECT_EQ(t.Cell(1, 1), (TCharInfo{0x1F, 's'}));
    EXPECT_EQ(t.Cell(8, 1), (TCharInfo{0x1E, 'l'}));
    EXPECT_EQ(t.Cell(80, 1), (TCharInfo{0x1E, ' '}));  // the field is filled
    EXPECT_EQ(run.State.Row(1, 1, 14), std::string(14, ' '));
    EXPECT_EQ(t.Cursor(), (std::pair<int, int>{run.State.CursorX, run.State.CursorY}));
}

TEST(OutputOnTerminal, RestoredImageRepaintsTheSavedScreen) {
    auto run = RunOutput([](TOutput& s) {
        DrawScene(s);
        TConsoleImageRec im;
        s.GetScreenImage(1, 1, 80, 25, im);
        s.SetTextAttr(0x1F);
        s.ClearScreen();
        for (int i = 0; i < 30; ++i) s.WriteLine("scrolling junk");
        s.PutScreenImage(im);
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    Terminal t;
    t.Feed(Creation);
    t.Feed(run.Writes);
    // The whole screen equals the model, the status line gone with the rest.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(t.Cell(x, y), run.State.Buffer[y][x]) << x << "," << y;
    EXPECT_EQ(t.Text(5, 10, 14), "Hello");
    EXPECT_EQ(t.Text(1, 1, 6), "      ");
    EXPECT_EQ(t.Cursor(), (std::pair<int, int>{run.State.CursorX, run.State.CursorY}));
}

TEST(OutputOnTerminal, WindowClearBlanksOnlyItsRows) {
    auto run = RunOutput([](TOutput& s) {
        for (int y = 1; y <= 9; ++y) s.WriteXY(1, static_cast<std::uint8_t>(y), 7, "line");
        s.SetTextAttr(0x20);
        s.SetWindow(1, 4, 80, 6, false);
        s.ClearScreen();
        s.WriteStr("top");
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    Terminal t;
    t.Feed(Creation);
    t.Feed(run.Writes);
    for (int y = 1; y <= 9; ++y) {
        const std::string want = y == 4 ? "top " : (y == 5 || y == 6) ? "    " : "line";
        EXPECT_EQ(t.Text(y, 1, 4), want) << y;
        EXPECT_EQ(run.State.Row(y, 1, 4), want) << y;
    }
    EXPECT_EQ(t.Cell(10, 5).Attributes & 0x70, 0x20);  // cleared in the current colours
}

}  // namespace
