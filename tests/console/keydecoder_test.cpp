// The key decoder driven by a scripted input with a clock of its own: bytes
// arrive at given milliseconds, the decoder's 10 ms waits advance the clock,
// and every read is recorded. No terminal and no real time are involved.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/console_input.h"

void PrintTo(const TKey& k, std::ostream* os) {
    const char* kinds[] = {"plain ", "extended ", "end ", "resized "};
    *os << kinds[static_cast<int>(k.Kind)] << int(k.Code);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Arrival {
    std::int64_t At;  // ms
    std::string Data;
};

class ScriptPort final : public TInputPort {
public:
    // EndAfter: the input ends once the script is used up; otherwise it
    // stays silent for ever (a read would block: the test fails).
    ScriptPort(std::vector<Arrival> script, bool endAfter)
        : script_(script.begin(), script.end()), endAfter_(endAfter) {}

    std::int32_t Read(std::uint8_t* buf, std::int32_t max) override {
        ReadMax.push_back(max);
        Admit();
        if (ready_.empty()) {
            if (!script_.empty()) {
                now_ = script_.front().At;
                Admit();
            } else if (endAfter_) {
                return 0;
            } else {
                ADD_FAILURE() << "read would block for ever";
                return -1;
            }
        }
        std::int32_t n = 0;
        while (n < max && !ready_.empty()) {
            buf[n++] = ready_.front();
            ready_.pop_front();
        }
        return n;
    }

    bool Poll(std::int32_t ms) override {
        Admit();
        if (!ready_.empty()) return true;
        if (script_.empty()) {
            if (endAfter_) return true;
            if (ms < 0) ADD_FAILURE() << "wait would block for ever";
            now_ += ms < 0 ? 0 : ms;
            return false;
        }
        std::int64_t next = script_.front().At;
        if (ms < 0 || next <= now_ + ms) {
            now_ = std::max(now_, next);
            Admit();
            return true;
        }
        now_ += ms;
        return false;
    }

    void Sleep(std::uint16_t ms) override {
        now_ += ms;
        Sleeps += ms;
    }

    // The first Wakes waits end as woken, the rest when input is readable.
    bool WaitOrWake() override {
        if (Wakes > 0) {
            --Wakes;
            return false;
        }
        Poll(-1);
        return true;
    }
    int Wakes = 0;

    std::vector<std::int32_t> ReadMax;  // the Max of every read made
    std::int64_t Sleeps = 0;

private:
    void Admit() {
        while (!script_.empty() && script_.front().At <= now_) {
            for (char c : script_.front().Data) ready_.push_back(static_cast<std::uint8_t>(c));
            script_.pop_front();
        }
    }

    std::deque<Arrival> script_;
    std::deque<std::uint8_t> ready_;
    bool endAfter_;
    std::int64_t now_ = 0;
};

bool Idle(TInputLinux& in) { return in.KeyHead == in.KeyTail && in.TtyCount == 0; }

// Reads keys until nothing is queued or buffered and the input has nothing
// more to give at once.
Bytes ReadAll(TInputLinux& in) {
    Bytes out;
    do {
        out.push_back(in.ReadKey());
    } while (!Idle(in) || in.SysKeyPressed());
    return out;
}

Bytes B(std::initializer_list<int> v) {
    Bytes r;
    for (int x : v) r.push_back(static_cast<std::uint8_t>(x));
    return r;
}

std::string Printable(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == 27)
            r += "ESC ";
        else if (c < 32 || c > 126)
            r += '\\' + std::to_string(c) + " ";
        else
            r += static_cast<char>(c);
    }
    return r;
}

struct Case {
    std::string Input;  // all arriving at once
    Bytes Keys;         // every ReadKey result, in order
};

void ExpectAtOnce(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ScriptPort port({{0, c.Input}}, false);
        TInput in(port);
        EXPECT_EQ(ReadAll(in), c.Keys) << Printable(c.Input);
        EXPECT_TRUE(Idle(in)) << Printable(c.Input);
        EXPECT_EQ(port.ReadMax.size(), 1u) << Printable(c.Input) << ": one read takes the whole burst";
    }
}

const std::string ESC = "\x1b";

TKey P(std::uint8_t code) { return TKey{TKey::TKind::Plain, code}; }
TKey X(std::uint8_t code) { return TKey{TKey::TKind::Extended, code}; }
const TKey kEnded{TKey::TKind::Ended, 0};

TEST(KeyDecoder, CursorEditingAndFunctionKeySequences) {
    struct KeyCase {
        std::string Seq;  // after the ESC
        int Code;
    };
    const KeyCase table[] = {
        {"[H", 71},   {"[1~", 71},  {"[7~", 71},  {"OH", 71},   {"[A", 72},   {"OA", 72},   {"[5~", 73},
        {"[V", 73},   {"[D", 75},   {"OD", 75},   {"[C", 77},   {"OC", 77},   {"[4~", 79},
        {"[K", 79},   {"[8~", 79},  {"OF", 79},   {"[F", 79},   {"[B", 80},   {"OB", 80},   {"[6~", 81},  {"[U", 81},
        {"[2~", 82},  {"[3~", 83},  {"[P", 83},   {"[[A", 59},  {"[[B", 60},  {"[[C", 61},  {"[[D", 62},
        {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},   {"[[E", 63},  {"[15~", 63},
        {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68}, {"[23~", 133},
        {"[24~", 134}, {"[25~", 86}, {"[26~", 87}, {"[28~", 88}, {"[29~", 89}, {"[31~", 90},
        {"[32~", 91}, {"[33~", 92}, {"[34~", 93},
    };
    std::vector<Case> cases;
    for (const KeyCase& k : table) cases.push_back({ESC + k.Seq, B({0, k.Code})});
    ExpectAtOnce(cases);
}

TEST(KeyDecoder, AltKeysAndPlainBytes) {
    ExpectAtOnce({
        {ESC + "q", B({0, 16})},   {ESC + "p", B({0, 25})},  {ESC + "a", B({0, 30})},
        {ESC + "l", B({0, 38})},   {ESC + "z", B({0, 44})},  {ESC + "m", B({0, 50})},
        {ESC + "1", B({0, 120})},  {ESC + "0", B({0, 129})}, {ESC + "-", B({0, 130})},
        {ESC + "=", B({0, 131})},
        // Upper case has no Alt code: ESC and the letter as they came.
        {ESC + "A", B({27, 'A'})}, {ESC + ESC, B({27, 27})},
        {ESC, B({27})},            {ESC + "\n", B({10})},
        {"\x7f", B({8})},          {"\x08", B({8})},         {std::string(1, '\0'), B({0})},
        {"\r", B({13})},           {"\x03", B({3})},         {"\xe9", B({0xe9})},
        {"abc", B({'a', 'b', 'c'})},
    });
}

TEST(KeyDecoder, UnknownSwallowedAndPassedThroughSequences) {
    ExpectAtOnce({
        // Unrecognised after ESC [: passed on as typed.
        {ESC + "[Z", B({27, '[', 'Z'})},
        // The byte after a recognised key is swallowed, whatever it is.
        {ESC + "[4~", B({0, 79})},
        {ESC + "[4", B({0, 79})},
        {ESC + "[4xy", B({0, 79, 'y'})},
        // Sequences without a key deliver a bare 0 and nothing after it.
        {ESC + "[11~", B({0})},
        {ESC + "[22~", B({0})},
        {ESC + "[27~", B({0})},
        {ESC + "[30~", B({0})},
        {ESC + "[15x", B({0})},
        {ESC + "[[Z", B({0})},
        {ESC + "OZ", B({0})},
        {ESC + "[", B({0})},
        {ESC + "O", B({0})},
        // A modified cursor key: the table consumes "[1;5", the A follows.
        {ESC + "[1;5A", B({0, 'A'})},
        // Keypad centre.
        {ESC + "[G", B({'5'})},
        {ESC + "[E", B({'5'})},
        {ESC + "OE", B({'5'})},
        // rxvt's Home and End swallow their "~" like ESC [ 1 ~ and ESC [ 4 ~.
        {ESC + "[7~x", B({0, 71, 'x'})},
        {ESC + "[8~x", B({0, 79, 'x'})},
        // Bytes after a sequence stay for the following calls.
        {ESC + "[Axyz", B({0, 72, 'x', 'y', 'z'})},
        {ESC + "[A" + ESC + "OP", B({0, 72, 0, 59})},
    });
}

// The variants of keys that today's terminals send. Each sequence is sent
// alone, then followed by a plain key and by a cursor key, which must come
// after it as themselves.
TEST(KeyDecoder, VariantsOfTodaysTerminalsReadAsTheirKeys) {
    struct Row {
        const char* Terminal;
        std::string Seq;  // after the first ESC
        Bytes Keys;
    };
    const Bytes none = B({0});  // decodes to no key
    std::vector<Row> rows = {
        {"rxvt Shift+Up", "[a", B({0, 72})},         {"rxvt Shift+Down", "[b", B({0, 80})},
        {"rxvt Shift+Right", "[c", B({0, 77})},      {"rxvt Shift+Left", "[d", B({0, 75})},
        {"rxvt Ctrl+Up", "Oa", B({0, 72})},          {"rxvt Ctrl+Down", "Ob", B({0, 80})},
        {"rxvt Ctrl+Right", "Oc", B({0, 77})},       {"rxvt Ctrl+Left", "Od", B({0, 75})},
        {"Alt+Up", ESC + "[A", B({0, 72})},          {"Alt+Down, SS3", ESC + "OB", B({0, 80})},
        {"Alt+Home", ESC + "[H", B({0, 71})},        {"Alt+Home, rxvt", ESC + "[7~", B({0, 71})},
        {"Alt+Home, PuTTY", ESC + "[1~", B({0, 71})}, {"Alt+End, rxvt", ESC + "[8~", B({0, 79})},
        {"Alt+End, PuTTY", ESC + "[4~", B({0, 79})}, {"Alt+PgUp", ESC + "[5~", B({0, 73})},
        {"Alt+PgDn", ESC + "[6~", B({0, 81})},       {"Alt+Insert", ESC + "[2~", B({0, 82})},
        {"Alt+Delete", ESC + "[3~", B({0, 83})},     {"Alt+F1, SS3", ESC + "OP", B({0, 59})},
        {"Alt+F5", ESC + "[15~", B({0, 63})},        {"Alt+F12", ESC + "[24~", B({0, 134})},
        {"Alt+F1, rxvt and PuTTY", ESC + "[11~", none},
        {"rxvt Alt+Shift+Up", ESC + "[a", B({0, 72})}, {"rxvt Alt+Ctrl+Up", ESC + "Oa", B({0, 72})},
        {"st Ctrl+End", "[J", B({0, 79})},           {"st Ctrl+Delete", "[M", B({0, 83})},
        {"st Ctrl+Insert", "[L", B({0, 82})},        {"st Insert", "[4h", B({0, 82})},
        {"keypad Enter", "OM", B({13})},             {"keypad =", "OX", B({'='})},
        {"paste start", "[200~", none},              {"paste end", "[201~", none},
    };
    const std::string keypad = "*+,-./0123456789";
    for (std::size_t i = 0; i < keypad.size(); ++i)
        rows.push_back({"keypad", "O" + std::string(1, static_cast<char>('j' + i)), B({keypad[i]})});
    std::vector<Case> cases;
    for (const Row& r : rows) {
        cases.push_back({ESC + r.Seq, r.Keys});
        Bytes withPlain = r.Keys;
        withPlain.push_back('q');
        cases.push_back({ESC + r.Seq + "q", withPlain});
        Bytes withCursor = r.Keys;
        withCursor.insert(withCursor.end(), {0, 80});
        cases.push_back({ESC + r.Seq + ESC + "[B", withCursor});
    }
    // A bracketed paste: the text alone.
    cases.push_back({ESC + "[200~needle" + ESC + "[201~", B({0, 'n', 'e', 'e', 'd', 'l', 'e', 0})});
    ExpectAtOnce(cases);
}

// ESC ESC with no sequence after it stays two Esc keys, and what follows is
// a key of its own; the sequences cut short keep their keys.
TEST(KeyDecoder, EscEscAndSequencesCutShort) {
    ExpectAtOnce({
        {ESC + ESC + "x", B({27, 27, 'x'})},
        {ESC + ESC + "a", B({27, 27, 'a'})},
        {ESC + ESC + "\x7f", B({27, 27, 8})},
        {ESC + ESC + ESC, B({27, 27, 27})},
        {ESC + ESC + ESC + "[A", B({27, 27, 0, 72})},
        {ESC + ESC + "[", B({0})},
        {ESC + ESC + "[Z", B({27, '[', 'Z'})},
        {ESC + "[4", B({0, 79})},
        {ESC + "[4hx", B({0, 82, 'x'})},
        {ESC + "[20", B({0, 67})},
        {ESC + "[20xq", B({0, 67, 'q'})},
        {ESC + "[20~q", B({0, 67, 'q'})},
        {ESC + "[200", B({0})},
    });
    // At the end of input the decoder is handed no byte, and gives none back.
    ScriptPort port({{0, ESC + ESC}}, true);
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 27);
    EXPECT_EQ(in.ReadKey(), 27);
    EXPECT_EQ(in.NextKey(), kEnded);
}

struct TimedCase {
    const char* Name;
    std::vector<Arrival> Script;
    Bytes Keys;
};

TEST(KeyDecoder, BytesMustFollowWithinTenMilliseconds) {
    const TimedCase cases[] = {
        {"lone ESC, then a letter late", {{0, ESC}, {50, "A"}}, B({27, 'A'})},
        {"ESC, then a lower-case letter late", {{0, ESC}, {50, "a"}}, B({27, 'a'})},
        {"each byte within 10 ms", {{0, ESC}, {6, "["}, {13, "A"}}, B({0, 72})},
        {"gap after ESC [", {{0, ESC + "["}, {50, "A"}}, B({0, 'A'})},
        {"gap after ESC [ 2", {{0, ESC + "[2"}, {50, "~"}}, B({0, '~'})},
        {"gap before the swallowed byte", {{0, ESC + "[4"}, {50, "~"}}, B({0, 79, '~'})},
        {"second byte just too late", {{0, ESC}, {11, "[A"}}, B({27, '[', 'A'})},
        {"one byte at a time, in time", {{0, ESC}, {9, "["}, {18, "1"}, {27, "5"}, {36, "~"}}, B({0, 63})},
    };
    for (const TimedCase& c : cases) {
        ScriptPort port(c.Script, false);
        TInput in(port);
        Bytes got;
        while (got.size() < c.Keys.size()) got.push_back(in.ReadKey());
        EXPECT_EQ(got, c.Keys) << c.Name;
        EXPECT_TRUE(Idle(in)) << c.Name;
        EXPECT_FALSE(in.SysKeyPressed()) << c.Name;
    }
}

TEST(KeyDecoder, WaitsTenMillisecondsPerStep) {
    struct {
        std::string Input;
        std::int64_t Ms;
    } cases[] = {{ESC, 10}, {ESC + "[A", 20}, {ESC + "[15~", 40}, {ESC + "[4~", 30}, {"x", 0}};
    for (const auto& c : cases) {
        ScriptPort port({{0, c.Input}}, false);
        TInput in(port);
        ReadAll(in);
        EXPECT_EQ(port.Sleeps, c.Ms) << Printable(c.Input);
    }
}

// ReadKnownKey passes over a 0 that has no scan code behind it; the key
// after it comes as itself, an extended key as 0 and its code.
TEST(KeyDecoder, ReadKnownKeyPassesOverInputThatDecodedToNoKey) {
    const struct {
        std::string Input;
        Bytes Keys;  // ReadKnownKey, then ReadKey after each 0
    } cases[] = {
        {ESC + "[11~x", B({'x'})},
        {ESC + "[14~" + ESC + "[B", B({0, 80})},
        {ESC + "[1;5A", B({'A'})},
        {ESC + "[22~" + ESC + "[30~" + ESC, B({27})},
        {std::string(1, '\0') + "y", B({'y'})},  // a typed NUL byte
        {ESC + "[A", B({0, 72})},
        {ESC + "a", B({0, 30})},
        {"q", B({'q'})},
    };
    for (const auto& c : cases) {
        ScriptPort port({{0, c.Input}}, false);
        TInput in(port);
        Bytes got;
        const std::uint8_t key = in.ReadKnownKey();
        got.push_back(key);
        if (key == 0) got.push_back(in.ReadKey());
        EXPECT_EQ(got, c.Keys) << Printable(c.Input);
        EXPECT_TRUE(Idle(in)) << Printable(c.Input);
    }
    // A sequence without a key, then the end of input: 0 at once, as ReadKey.
    ScriptPort port({{0, ESC + "[11~"}}, true);
    TInput in(port);
    EXPECT_EQ(in.ReadKnownKey(), 0);
    EXPECT_TRUE(in.InputEnded());
    EXPECT_EQ(in.ReadKnownKey(), 0);
}

// NextKey gives whole keys and passes over input that decodes to no key;
// the end comes only after every key decoded before it.
TEST(KeyDecoder, NextKeyGivesWholeKeys) {
    const struct {
        std::string Input;
        bool EndAfter;
        std::vector<TKey> Keys;  // every NextKey result, in order
    } cases[] = {
        {"q" + ESC + "[A" + ESC + "a\x7f", false, {P('q'), X(72), X(30), P(8)}},
        {ESC + "[11~x", false, {P('x')}},
        {ESC + "[14~" + ESC + "[B", false, {X(80)}},
        {ESC + "[1;5A", false, {P('A')}},
        {std::string(1, '\0') + "y", false, {P('y')}},  // a typed NUL byte
        {ESC, false, {P(27)}},
        {ESC + "[B", true, {X(80), kEnded, kEnded}},
        {ESC + "[11~", true, {kEnded}},
        {"", true, {kEnded, kEnded}},
    };
    for (const auto& c : cases) {
        ScriptPort port({{0, c.Input}}, c.EndAfter);
        TInput in(port);
        std::vector<TKey> got;
        while (got.size() < c.Keys.size()) got.push_back(in.NextKey());
        EXPECT_EQ(got, c.Keys) << Printable(c.Input);
        EXPECT_TRUE(Idle(in)) << Printable(c.Input);
    }
}

// A wake-up ends NextKey(true)'s wait for a key, but only once nothing is
// queued or buffered; NextKey() waits through it.
TEST(KeyDecoder, AWakeUpEndsOnlyAWaitThatStopsOnResize) {
    const TKey kResized{TKey::TKind::Resized, 0};
    ScriptPort port({{0, "a" + ESC + "[B"}, {100, "z"}}, false);
    port.Wakes = 1;
    TInput in(port);
    EXPECT_EQ(in.NextKey(true), kResized);
    EXPECT_EQ(in.NextKey(true), P('a'));
    port.Wakes = 1;  // the rest of the burst is buffered: no wait to wake
    EXPECT_EQ(in.NextKey(true), X(80));
    EXPECT_EQ(in.NextKey(true), kResized);
    EXPECT_EQ(in.NextKey(true), P('z'));
    ScriptPort later({{100, "y"}}, false);
    later.Wakes = 1;
    TInput other(later);
    EXPECT_EQ(other.NextKey(), P('y'));
    EXPECT_EQ(later.Wakes, 1);
}

TEST(KeyDecoder, ExtendedKeyStaysPendingUntilItsCodeIsRead) {
    ScriptPort port({{0, ESC + "[B"}}, false);
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 0);
    EXPECT_TRUE(in.KeyPressed());
    EXPECT_TRUE(in.KeyWait(0));
    EXPECT_EQ(in.ReadKey(), 80);
    EXPECT_FALSE(in.KeyPressed());
    EXPECT_FALSE(in.KeyWait(5));
}

TEST(KeyDecoder, KeyWaitAnswersAtOnceWhenTypedBytesWait) {
    ScriptPort port({{0, "ab"}}, false);
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 'a');
    ASSERT_EQ(in.TtyCount, 1);  // "b" waits in the raw ring; the key queue is empty
    EXPECT_TRUE(in.KeyWait(0));
    EXPECT_TRUE(in.KeyWait(-1));  // a wait on the input would block for ever
    EXPECT_EQ(in.ReadKey(), 'b');
}

TEST(KeyDecoder, ReadsNeverWrapTheRing) {
    // 250 bytes fill most of the array; the next burst of 10 needs two
    // reads: 6 bytes up to the end of the array, then 4 from its start.
    std::string first(250, 'a');
    std::string second = "0123456789";
    ScriptPort port({{0, first}, {100, second}}, false);
    TInput in(port);
    std::string got;
    for (int i = 0; i < 260; ++i) got += static_cast<char>(in.ReadKey());
    EXPECT_EQ(got, first + second);
    EXPECT_EQ(port.ReadMax, (std::vector<std::int32_t>{256, 6, 256}));
    EXPECT_EQ(in.TtyHead, 4);
    EXPECT_EQ(in.TtyTail, 4);
    EXPECT_EQ(in.TtyCount, 0);
}

TEST(KeyDecoder, KeyQueueHoldsNineteenBytes) {
    ScriptPort port({}, false);
    TInput in(port);
    for (int i = 1; i <= 20; ++i) in.PushKey(static_cast<std::uint8_t>(i));
    Bytes got;
    while (in.KeyHead != in.KeyTail) got.push_back(in.PopKey());
    Bytes want;
    for (int i = 1; i <= 19; ++i) want.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(got, want);
    EXPECT_EQ(in.PopKey(), 0);
    // The queue keeps working across the wrap of its array.
    in.PushExt(77);
    EXPECT_EQ(in.PopKey(), 0);
    EXPECT_EQ(in.PopKey(), 77);
}

TEST(KeyDecoder, EndOfInputIsReportedAndNeverReadAgain) {
    ScriptPort port({{0, "k"}}, true);
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 'k');
    EXPECT_FALSE(in.InputEnded());
    EXPECT_EQ(in.ReadKey(), 0);
    EXPECT_TRUE(in.InputEnded());
    std::size_t reads = port.ReadMax.size();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in.ReadKey(), 0);
    EXPECT_EQ(port.ReadMax.size(), reads);
    EXPECT_TRUE(in.KeyPressed());
    EXPECT_TRUE(in.KeyWait(-1));
    in.PurgeInputData();  // returns instead of reading zeros for ever
    EXPECT_TRUE(Idle(in));
}

TEST(KeyDecoder, FailedReadEndsInput) {
    struct FailingPort final : TInputPort {
        std::int32_t Read(std::uint8_t*, std::int32_t) override { return -1; }
        bool Poll(std::int32_t) override { return true; }
        void Sleep(std::uint16_t) override {}
    } port;
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 0);
    EXPECT_TRUE(in.InputEnded());
    EXPECT_EQ(in.TtyCount, 0);
}

TEST(KeyDecoder, PurgeDiscardsQueuedAndTypedBytes) {
    ScriptPort port({{0, "abc" + ESC + "[A"}}, false);
    TInput in(port);
    EXPECT_EQ(in.ReadKey(), 'a');
    in.PurgeInputData();
    EXPECT_TRUE(Idle(in));
    EXPECT_FALSE(in.KeyPressed());
}

TEST(KeyDecoder, AltCodesOfKeys) {
    TInput in(StdInputPort());
    EXPECT_EQ(in.fAltKey('q'), 16);
    EXPECT_EQ(in.fAltKey('='), 131);
    EXPECT_EQ(in.fAltKey('Q'), 0);
    EXPECT_EQ(in.fAltKey(0), 0);
}

}  // namespace
