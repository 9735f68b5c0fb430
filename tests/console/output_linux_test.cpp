// Terminal output: raw mode, the output buffer and its write boundaries, the
// colour encoding, cursor moves, clearing and the character path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console_output.h"
#include "output_harness.h"
#include "support/pty.h"

namespace {

using Writes = std::vector<std::string>;

// Creating an active object must produce exactly two writes: the first ends with the attribute
// reset, the second clears and homes. These are the same two writes the harness skips for active
// objects.
TEST(OutputCreate, SendsCharacterMapThenClearAsTwoWrites) {
    TerminalChild child(
        [] {
            TOutput s(true);
            TerminalChild::Report(EncodeState(s));
            return 0;
        },
        {TerminalChild::Mode::Packets});
    ASSERT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Messages(), (Writes{Esc + "(U" + Esc + "[0m", Esc + "[2J" + Esc + "[1;1H"}));

    // The child reports only the encoded state, so the report must be exactly one OutputState in
    // size before it is copied out.
    OutputState st;
    ASSERT_EQ(child.Reports().size(), sizeof st);
    std::memcpy(&st, child.Reports().data(), sizeof st);
    EXPECT_EQ(st.TextAttr, 7);
    EXPECT_EQ(st.CursorX, 1);
    EXPECT_EQ(st.CursorY, 1);
    // The shadow is indexed from 1 and covers 50 rows of 80 columns; every cell must start as
    // attribute 7 holding a space.
    for (int y = 1; y <= 50; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(st.Buffer[y][x], (TCharInfo{7, ' '})) << y << "," << x;
}

// An inactive object still sends the first creation write but drops the buffered text, the cursor
// move and the clear, so only the raw write follows it.
TEST(OutputCreate, InactiveObjectDropsBufferedOutput) {
    TerminalChild child(
        [] {
            TOutput s(false);
            s.WriteStr("lost");
            s.CursorXY(5, 5);
            s.RawWriteStr("raw");  // bypasses the buffer whatever Active says
            return 0;
        },
        {TerminalChild::Mode::Packets});
    ASSERT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Messages(), (Writes{Esc + "(U" + Esc + "[0m", "raw"}));
}

// ---- Raw mode -----------------------------------------------------------------

termios MadeRaw(termios t) {
    ::cfmakeraw(&t);
    return t;
}

// Cooked settings with a few unusual choices, so that a restore to anything
// but the exact saved settings shows.
termios UnusualCooked() {
    // The probe child exists only to read the terminal's default settings before they are altered.
    termios t{};
    TerminalChild probe([] { return 0; });
    t = probe.InitialSettings();
    probe.Wait();
    // Clearing ECHOE, setting IXANY and changing the erase character make these settings differ
    // from the defaults and from any raw settings, so a restore to defaults would fail the
    // comparison.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    t.c_iflag |= IXANY;
    t.c_cc[VERASE] = 8;
    return t;
}

TEST(OutputRawMode, EntersCfmakerawOnDescriptorOneAndRestoresExactly) {
    const termios initial = UnusualCooked();
    // The child blocks on this pipe after construction, so the parent can read the terminal while
    // raw mode is still on.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    TerminalChild::Options opt;
    opt.initial = &initial;
    TerminalChild child(
        [&] {
            // Descriptor 0 is not the terminal here: the settings must be
            // taken from and put on descriptor 1.
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            {
                TOutput s(true);
                char c;
                if (::read(go[0], &c, 1) != 1) return 2;
                s.BufAddStr("x\ny");  // pending: written by the destructor
            }
            return 0;
        },
        opt);
    // Confirms the terminal really started with the unusual settings, so the later comparisons
    // test a restore of those and not of the defaults.
    ASSERT_EQ(TermiosDiff(child.InitialSettings(), initial), "");
    // The home sequence ends the second creation write, so once it is seen the constructor has
    // finished changing the settings.
    ASSERT_TRUE(child.WaitForOutput(Esc + "[1;1H"));
    // Raw mode must equal cfmakeraw applied to exactly the saved settings, with no further
    // changes.
    EXPECT_EQ(TermiosDiff(child.Settings(), MadeRaw(initial)), "");
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(child.ExitCode(), 0);
    // After the child exits, the settings must match the saved ones field for field, including the
    // three unusual choices.
    EXPECT_EQ(TermiosDiff(child.Settings(), initial), "");
    // Written while output translation was still off: no CR before the LF.
    EXPECT_EQ(child.Output(), Esc + "(U" + Esc + "[0m" + Esc + "[2J" + Esc + "[1;1Hx\ny");
    ::close(go[0]);
    ::close(go[1]);
}

TEST(OutputRawMode, TakesEffectAtOnceKeepingTypedInput) {
    // The child blocks on this pipe before constructing the object, so "abc" is typed while the
    // terminal is still cooked.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    TerminalChild child([&] {
        char c;
        if (::read(go[0], &c, 1) != 1) return 2;
        TOutput s(true);
        // Input typed before raw mode is still there (no flush of input).
        pollfd p{0, POLLIN, 0};
        // With no newline typed, the bytes wait in the canonical line buffer; only the switch to
        // raw mode makes them readable, so a poll timeout returns 3.
        if (::poll(&p, 1, 5000) != 1) return 3;
        char buf[8] = {};
        ssize_t n = ::read(0, buf, sizeof buf);
        TerminalChild::Report(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
        return 0;
    });
    child.Send("abc");
    // The echo proves the line discipline already holds the bytes before the child enters raw
    // mode.
    ASSERT_TRUE(child.WaitForOutput("abc"));  // echoed: the line discipline has it
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Reports(), "abc");
    ::close(go[0]);
    ::close(go[1]);
}

// ---- Output buffer and flush points -------------------------------------------

TEST(OutputBuffer, FullBufferWritesExactly1024BytesInOneWrite) {
    // Four 255-byte strings plus "aaa" make 1023 bytes. The 'b' of "bc" is the 1024th byte, which
    // writes the full buffer. That leaves 'c' alone, so OutBufLen is 1, and the destructor writes
    // "c" last.
    const std::string a1023(1023, 'a');
    auto run = RunOutput([&](TOutput& s) {
        s.BufAddStr(std::string(255, 'a'));
        s.BufAddStr(std::string(255, 'a'));
        s.BufAddStr(std::string(255, 'a'));
        s.BufAddStr(std::string(255, 'a'));
        s.BufAddStr("aaa");   // 1023 waiting
        // A raw write bypasses the buffer, so its place first among the writes shows none of the
        // 1023 bytes had gone out.
        s.RawWriteStr("|");  // shows that nothing was written so far
        s.BufAddStr("bc");   // the 1024th byte fills and writes it
        return std::to_string(s.OutBufLen);
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, "1");
    EXPECT_EQ(run.Writes, (Writes{"|", a1023 + "b", "c"}));
}

// Each case pairs a sequence of calls with the exact writes expected after the creation writes.
struct FlushCase {
    const char* name;
    std::function<void(TOutput&)> act;
    Writes writes;
};

TEST(OutputBuffer, FlushPoints) {
    const std::string row80(80, 'r');
    // The raw "|" marks, by its position among the writes, which buffered bytes were still waiting
    // when it was sent.
    const FlushCase cases[] = {
        {"attribute and erase alone do not flush",
         [](TOutput& s) { s.SetTextAttr(15); s.ClearEOL(); s.BufAddStr("x"); s.RawWriteStr("|"); },
         {"|", Esc + "[1m" + Esc + "[Kx"}},
        {"unchanged attribute emits nothing", [](TOutput& s) { s.SetTextAttr(7); s.BufFlush(); }, {}},
        {"line feed flushes",
         [](TOutput& s) { s.WriteChar('a'); s.WriteChar('\n'); s.WriteChar('b'); s.RawWriteStr("|"); },
         {"a\n", "|", "b"}},
        {"wrap after column 80 flushes",
         [&](TOutput& s) { for (char c : row80) s.WriteChar(static_cast<std::uint8_t>(c)); s.WriteChar('x'); s.RawWriteStr("|"); },
         {row80, "|", "x"}},
        {"carriage return and backspace do not flush",
         [](TOutput& s) { s.WriteChar('a'); s.WriteChar('\r'); s.WriteChar(8); s.RawWriteStr("|"); },
         {"|", "a\r\b"}},
        {"string ends with a flush", [](TOutput& s) { s.WriteStr("ab"); s.WriteStr("cd"); }, {"ab", "cd"}},
        {"line is flushed by its line feed", [](TOutput& s) { s.WriteLine("ab"); s.RawWriteStr("|"); },
         {"ab\r\n", "|"}},
        {"cursor move flushes even in place", [](TOutput& s) { s.BufAddStr("a"); s.CursorXY(1, 1); },
         {"a" + Esc + "[1;1H"}},
        {"cursor moves are clamped", [](TOutput& s) { s.CursorXY(0, 0); s.CursorXY(200, 30); s.CursorXY(80, 25); },
         {Esc + "[1;1H", Esc + "[25;80H", Esc + "[25;80H"}},
        {"clear flushes first", [](TOutput& s) { s.BufAddStr("a"); s.ClearScreen(); },
         {"a", Esc + "[2J" + Esc + "[1;1H"}},
        {"clear homes to the window's top",
         [](TOutput& s) { s.SetWindow(1, 5, 80, 7, false); s.ClearScreen(); },
         {Esc + "[5;7r" + Esc + "[5;1H",
          Esc + "[5;1H" + Esc + "[K" + Esc + "[6;1H" + Esc + "[K" + Esc + "[7;1H" + Esc + "[K" + Esc + "[5;1H"}},
        {"window with the cursor inside and no home does not flush",
         [](TOutput& s) { s.CursorXY(3, 6); s.SetWindow(1, 5, 80, 7, false); s.RawWriteStr("|"); },
         {Esc + "[6;3H", "|", Esc + "[5;7r"}},
        {"window with home moves to its top",
         [](TOutput& s) { s.CursorXY(3, 6); s.SetWindow(9, 5, 20, 7, true); },
         {Esc + "[6;3H", Esc + "[5;7r" + Esc + "[5;1H"}},
        {"destruction writes what is pending", [](TOutput& s) { s.BufAddStr("tail"); }, {"tail"}},
        {"nothing-doing operations", [](TOutput& s) { s.ShowBuffer(); s.SetWindowTitle("t"); s.BufFlush(); }, {}},
    };
    // Each case runs in its own child with a fresh object, so no buffer, attribute or cursor state
    // carries over between cases.
    for (const auto& c : cases) {
        auto run = RunOutput([&](TOutput& s) { c.act(s); return std::string(); });
        ASSERT_EQ(run.ExitCode, 0) << c.name;
        EXPECT_EQ(run.Writes, c.writes) << c.name;
    }
}

TEST(OutputBuffer, InterruptedAndShortWritesAreCompleted) {
    // A stream socket with a small buffer, drained slowly, while a timer
    // keeps interrupting the writer: writes come back short or with EINTR.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Small buffers on both ends of the socket force the text through in many short writes.
    int small = 1024;
    ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string text;
    // The 4000 bytes cycle through 23 letters, so a lost, doubled or reordered chunk changes the
    // text.
    for (int i = 0; i < 4000; ++i) text += static_cast<char>('a' + i % 23);
    TerminalChild child([&] {
        ::dup2(sv[1], 1);
        ::close(sv[0]);
        struct sigaction sa {};
        // The empty handler only interrupts; without SA_RESTART a blocked write returns early with
        // EINTR or a short count, which the object must complete.
        sa.sa_handler = [](int) {};
        ::sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: blocked writes end early
        // The timer fires every 3 milliseconds, first after 3 milliseconds.
        itimerval tick{{0, 3000}, {0, 3000}};
        ::setitimer(ITIMER_REAL, &tick, nullptr);
        {
            TOutput s(true);
            // Twenty 200-byte pieces fill the 1024-byte buffer several times, so the full-buffer
            // writes and the destructor's final write all run under the timer.
            for (std::size_t i = 0; i < text.size(); i += 200) s.BufAddStr(text.substr(i, 200));
        }
        // The timer is stopped only after the destructor has run, so the final flush is
        // interrupted too.
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        return 0;
    });
    ::close(sv[1]);
    std::string got;
    char buf[97];
    // The parent has closed its copy of the child's end, so a zero read marks the child's exit;
    // the 20-second poll limit ends the loop if the writer stalls.
    for (;;) {
        pollfd p{sv[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) break;
        // Reads of 97 bytes with a short pause keep the socket nearly full, so the writer keeps
        // blocking and being interrupted.
        ssize_t n = ::read(sv[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
        ::usleep(200);
    }
    ::close(sv[0]);
    EXPECT_EQ(child.ExitCode(), 0);
    // Every byte must arrive once and in order, right after the creation sequences.
    EXPECT_EQ(got, Esc + "(U" + Esc + "[0m" + Esc + "[2J" + Esc + "[1;1H" + text);
}

// ---- Colour encoding ----------------------------------------------------------

TEST(OutputColours, AttrToAnsiWorkedExamples) {
    // A null params value means the change needs no sequence at all.
    struct Case { int from, to; const char* params; };
    const Case cases[] = {
        {7, 15, "1"},        {15, 7, "0"},       {7, 14, "1;33"},   {14, 12, "0;1;31"},
        {7, 23, "0;44"},     {23, 31, "1"},      {31, 23, "0;44"},  {23, 14, "1;33;40"},
        {30, 31, "0;1;44"},  {7, 112, "30;47"},  {7, 135, "0;5"},   {7, 158, "1;5;33;44"},
        {3, 6, "0;33"},      {7, 1, "34"},       {7, 0, "30"},      {12, 12, nullptr},
        {135, 7, "0"},       {135, 151, "0;5;44"},   {151, 23, "0;44"}, {0, 255, "0;1;5;47"},
        {0, 254, "0;1;5;33;47"},
    };
    auto run = RunOutput([&](TOutput& s) {
        std::string out;
        for (const auto& c : cases) {
            s.SetTextAttr(static_cast<std::uint8_t>(c.from));
            // AttrToAnsi only builds the sequence; the expectation below requires TextAttr to
            // still equal the from value afterwards.
            const ShortStr seq = s.AttrToAnsi(static_cast<std::uint8_t>(c.to));
            out += seq.str() + "\n";
            out += std::to_string(s.TextAttr) + "\n";
        }
        return out;
    });
    ASSERT_EQ(run.ExitCode, 0);
    std::string expected;
    for (const auto& c : cases) {
        expected += c.params ? Esc + "[" + c.params + "m\n" : "\n";
        expected += std::to_string(c.from) + "\n";  // AttrToAnsi leaves the attribute alone
    }
    EXPECT_EQ(run.Extra, expected);
}

TEST(OutputColours, SetTextAttrEmitsOneSequencePerChange) {
    auto run = RunOutput([](TOutput& s) {
        // Setting 14 twice emits nothing the second time, and the 14 to 12 sequence matches that
        // case in the colour table.
        s.SetTextAttr(14);
        s.SetTextAttr(14);
        s.SetTextAttr(12);
        s.BufFlush();
        return std::to_string(s.TextAttr);
    });
    EXPECT_EQ(run.Extra, "12");
    // Both sequences stay buffered until BufFlush, so they arrive as a single write.
    EXPECT_EQ(run.Writes, (Writes{Esc + "[1;33m" + Esc + "[0;1;31m"}));
}

// ---- The character path -------------------------------------------------------

TEST(OutputCharacters, FullRowWrapsToNextRowAndBottomRowNeverScrolls) {
    auto run = RunOutput([](TOutput& s) {
        s.CursorXY(1, 3);
        s.SetTextAttr(14);
        // Eighty letters from column 1 fill row 3. The last is 'A' + 79 % 26, which is 'B', and
        // the cursor wraps to column 1 of row 4.
        for (int i = 0; i < 80; ++i) s.WriteChar(static_cast<std::uint8_t>('A' + i % 26));
        std::string mid = std::to_string(s.CursorX) + "," + std::to_string(s.CursorY);
        s.CursorXY(1, 24);
        s.WriteStr("above");
        s.CursorXY(1, 25);
        // Filling row 25 must leave the cursor at 1,25 without scrolling the shadow, so row 24
        // still reads "above".
        for (int i = 0; i < 80; ++i) s.WriteChar('z');
        return mid;
    });
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Extra, "1,4");
    std::string letters;
    for (int i = 0; i < 80; ++i) letters += static_cast<char>('A' + i % 26);
    EXPECT_EQ(run.State.Row(3), letters);
    EXPECT_EQ(run.State.Buffer[3][80], (TCharInfo{14, 'B'}));
    // Row 4 stays blank, showing the wrap only moved the cursor.
    EXPECT_EQ(run.State.Row(4), std::string(80, ' '));
    EXPECT_EQ(run.State.Row(24, 1, 6), "above ");
    EXPECT_EQ(run.State.Row(25), std::string(80, 'z'));
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 25);
}

TEST(OutputCharacters, ControlBytesAreSentAndTracked) {
    auto run = RunOutput([](TOutput& s) {
        std::string out;
        auto where = [&] { out += std::to_string(s.CursorX) + "," + std::to_string(s.CursorY) + " "; };
        s.WriteChar(8);  // backspace at column 1: no move
        where();
        s.WriteStr("ab\x08");
        where();
        s.WriteStr("\t\x07");  // one shadow cell each
        where();
        s.WriteChar('\r');
        where();
        s.CursorXY(7, 25);
        s.WriteChar('\n');  // bottom row: the terminal scrolls, the model does not
        where();
        return out;
    });
    ASSERT_EQ(run.ExitCode, 0);
    // A backspace at column 1 stays at 1,1. "ab" then a backspace gives 2,1. The tab and bell take
    // one cell each, giving 4,1. CR returns to 1,1, and the line feed on row 25 leaves 7,25.
    EXPECT_EQ(run.Extra, "1,1 2,1 4,1 1,1 7,25 ");
    // After the backspace, the tab overwrote 'b' in column 2 and the bell took column 3.
    EXPECT_EQ(run.State.Row(1, 1, 4), "a\t\x07 ");
    // Each WriteStr ends with its own write. The cursor move flushes the pending CR together with
    // its sequence, and the line feed flushes alone.
    EXPECT_EQ(run.Writes, (Writes{"\bab\b", "\t\a", "\r" + Esc + "[25;7H", "\n"}));
}

TEST(OutputCharacters, LineEndIsCutWithTheLine) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteLine(std::string(254, 'x'));
        s.BufFlush();
        s.WriteLine(std::string(255, 'y'));
        s.BufFlush();
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    // Wraps at each 80 columns flush as well.
    std::string all;
    for (const auto& w : run.Writes) all += w;
    // Only 255 bytes of each line survive: after 254 x's only the CR fits, and after 255 y's no
    // line end fits at all.
    EXPECT_EQ(all, std::string(254, 'x') + "\r" + std::string(255, 'y'));
    // 255 is 3 × 80 + 15, and each wrap after column 80 flushes, so the last write holds 15 y's.
    EXPECT_EQ(run.Writes.back(), std::string(15, 'y'));
}

TEST(OutputClear, WindowClearLeavesOtherRows) {
    auto run = RunOutput([](TOutput& s) {
        for (int y = 1; y <= 10; ++y) {
            s.CursorXY(1, static_cast<std::uint8_t>(y));
            s.WriteStr("row");
        }
        // The attribute is set before the clear, so the cleared window cells must take 31.
        s.SetTextAttr(31);
        s.SetWindow(1, 5, 80, 7, false);
        s.ClearScreen();
        return std::string();
    });
    ASSERT_EQ(run.ExitCode, 0);
    for (int y = 1; y <= 10; ++y) {
        if (y >= 5 && y <= 7) {
            EXPECT_EQ(run.State.Row(y), std::string(80, ' ')) << y;
            EXPECT_EQ(run.State.Buffer[y][1].Attributes, 31) << y;
        } else {
            EXPECT_EQ(run.State.Row(y, 1, 4), "row ") << y;
        }
    }
    // Clearing the window homes the cursor to its top row, 5, rather than to row 1.
    EXPECT_EQ(run.State.CursorX, 1);
    EXPECT_EQ(run.State.CursorY, 5);
}

TEST(OutputClear, FullClearBlanksAllFiftyRowsInTheCurrentAttribute) {
    auto run = RunOutput([](TOutput& s) {
        s.WriteStr("text");
        // Writing straight into the shadow at row 40 checks that a full clear reaches rows below
        // the 25 the cursor can visit.
        s.Buffer[40][3] = TCharInfo{1, 'q'};
        s.SetTextAttr(23);
        s.ClearScreen();
        return std::string();
    });
    for (int y : {1, 25, 40, 50}) {
        EXPECT_EQ(run.State.Row(y), std::string(80, ' ')) << y;
        EXPECT_EQ(run.State.Buffer[y][3].Attributes, 23) << y;
    }
    EXPECT_EQ(run.Writes.back(), Esc + "[2J" + Esc + "[1;1H");
}

TEST(OutputClear, WindowRowsBeyondTheShadowAreSentButNotStored) {
    auto run = RunOutput([](TOutput& s) {
        // The window's rows run past the 50-row shadow; clearing sends erases for them but must
        // not store them in the shadow.
        s.SetWindow(1, 49, 80, 52, true);
        s.ClearScreen();
        for (int i = 0; i < 10; ++i) s.WriteChar('\n');  // down to the window's bottom
        s.WriteStr("safe");
        return std::to_string(s.CursorY);
    });
    ASSERT_EQ(run.ExitCode, 0);
    // Ten line feeds from row 25 bring the cursor to 35, and the child must still exit with 0
    // after writing there.
    EXPECT_EQ(run.Extra, "35");  // started at the clamped row 25
}

}  // namespace
