// The field editors and prompts, run in a child whose terminal is a packet
// socket and whose keys (the bytes a terminal sends) wait on its input, which
// ends after them: an editor still waiting then gives up as on Esc.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ansi/xmenuinput.h"
#include "console_child.h"

using console_child::ChildRun;
using console_child::RunConsoleResult;

namespace {

const std::string E = "\x1b";
const std::string kHomeKey = E + "[H", kEndKey = E + "[K", kLeftKey = E + "[D", kRightKey = E + "[C",
                  kDeleteKey = E + "[3~", kUpKey = E + "[A", kF1Key = E + "OP";
const std::string kEscKey = E + E;  // two Esc keys: one alone would wait for more bytes
std::string At(int x, int y) { return E + "[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// What an editor gave back, and the unit's two reports.
// (Constructors rather than aggregates: GCC's optimiser misreads nested
// aggregates holding strings in the case tables as uninitialised.)
struct Outcome {
    Outcome() = default;
    Outcome(std::string v, int e, bool c) : value(std::move(v)), exitCode(e), changed(c) {}
    std::string value;
    int exitCode = -1;
    bool changed = false;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{\"" << o.value << "\", exit " << o.exitCode << ", changed " << o.changed << "}";
}

// The unit's settings as a test wants them; the start values by default.
struct Settings {
    Settings() = default;
    Settings(std::string l, std::string h) : lo(std::move(l)), hi(std::move(h)) {}
    std::string lo = "\r";
    std::string hi = "";
};

struct EditorRun {
    ChildRun child;
    Outcome outcome;
    // The cells of row y from column x: characters drawn in the editors'
    // attribute as they are, filler cells as '_', anything else as '?'.
    std::string Field(int x, int y, int width) const {
        std::string s;
        for (int col = x; col < x + width; ++col) {
            const TCharInfo cell = child.state.shadow[y][col];
            if (cell.Attributes == 31) s += static_cast<char>(cell.UnicodeChar);
            else if (cell.Attributes == 23 && cell.UnicodeChar == 176) s += '_';
            else s += '?';
        }
        return s;
    }
    int CursorX() const { return child.state.cursorX; }
};

// Runs editor (which gives its value as text) after the settings, with keys
// waiting; preKeys go straight into the key queue before them.
EditorRun Edit(const std::string& keys, const std::function<std::string()>& editor, const Settings& settings = {},
         const std::function<void()>& preKeys = {}) {
    EditorRun r;
    r.child = RunConsoleResult(
        keys,
        [&] {
            LoChars = settings.lo;
            HiChars = settings.hi;
            if (preKeys) preKeys();
            const std::string value = editor();
            return value + '\0' + static_cast<char>(ExitCode) + static_cast<char>(Changed ? 1 : 0);
        },
        true);
    EXPECT_EQ(r.child.status, 0);
    const std::string& res = r.child.result;
    if (res.size() >= 3 && res[res.size() - 3] == '\0') {
        r.outcome = {res.substr(0, res.size() - 3), static_cast<std::uint8_t>(res[res.size() - 2]),
                     res.back() != 0};
    }
    return r;
}

struct StrField {
    std::uint8_t field = 10, max = 20, mode = 1;
    std::string def;
};

// GetStr at column 10 of row 5.
EditorRun EditStr(const StrField& f, const std::string& keys, const Settings& settings = {},
            const std::function<void()>& preKeys = {}) {
    return Edit(keys, [&] { return GetStr(10, 5, f.field, f.max, f.mode, f.def).str(); }, settings, preKeys);
}

StrField Sized(std::uint8_t field, std::uint8_t max, std::string def = "", std::uint8_t mode = 1) {
    return StrField{field, max, mode, std::move(def)};
}

}  // namespace

// ---- GetStr ---------------------------------------------------------------------

TEST(GetStr, StartsWithTheUnitsSettings) {
    // Done before any editor runs, so the values are those at unit start.
    const EditorRun r = Edit("", [] {
        std::string s = LoChars.str() + "|" + HiChars.str() + "|";
        s += static_cast<char>(ExitCode);
        s += static_cast<char>(Attr);
        s += static_cast<char>(FillAttr);
        s += static_cast<char>(FillChar);
        s += static_cast<char>(Changed ? 1 : 0);
        return s;
    });
    EXPECT_EQ(r.outcome.value, std::string("\r||\0\x1f\x17\xb0\0", 8));
}

struct StrCase {
    const char* name;
    StrField field;
    std::string keys;
    Outcome outcome;
    std::string shown;  // the field's columns 10 onwards
    int cursorX;
};
void PrintTo(const StrCase& c, std::ostream* os) { *os << c.name; }

class GetStrCases : public ::testing::TestWithParam<StrCase> {};

TEST_P(GetStrCases, ResultScreenAndCursor) {
    const StrCase& c = GetParam();
    const EditorRun r = EditStr(c.field, c.keys);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.Field(10, 5, static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(r.CursorX(), c.cursorX);
}

// The field: column 10 onwards of row 5.
const StrCase kStrCases[] = {
        // Input ends at once: the editor gives up as on Esc, with its text.
        StrCase{"empty field shows filler", Sized(10, 20), "", {"", 27, false}, "__________?", 10},
        StrCase{"typed text", Sized(10, 20), "abc\r", {"abc", 13, true}, "abc_______?", 13},
        StrCase{"long default shows its tail", Sized(10, 20, "abcdefghijklmno"), "\r",
                {"abcdefghijklmno", 13, false}, "fghijklmno?", 20},
        StrCase{"home shows the start", Sized(10, 20, "abcdefghijklmno"), kHomeKey + "\r",
                {"abcdefghijklmno", 13, false}, "abcdefghij?", 10},
        StrCase{"end after home", Sized(10, 20, "abcdefghijklmno"), kHomeKey + kEndKey + "\r",
                {"abcdefghijklmno", 13, false}, "fghijklmno?", 20},
        StrCase{"typing past a narrow field scrolls", Sized(5, 20), "abcdefgh\r", {"abcdefgh", 13, true},
                "efgh_?", 14},
        StrCase{"field as wide as max never scrolls", Sized(5, 5), "abcdefgh\r", {"abcde", 13, true}, "abcde?",
                15},
        StrCase{"mode 0 takes digits and minus", Sized(10, 20, "", 0), "1a+-2" + kHomeKey + "-\r",
                {"-1-2", 13, true}, "-1-2______", 11},
        StrCase{"mode 2 upper-cases letters", Sized(10, 20, "", 2), "a1b,\xe4\r", {"A1B,\xe4", 13, true},
                "A1B,\xe4_____", 15},
        StrCase{"mode 3 date mask", Sized(10, 10, "", 3), "12252024\r", {"12/25/2024", 13, true}, "12/25/2024?",
                20},
        StrCase{"mode 3 refuses a typed slash", Sized(10, 10, "", 3), "1/2x\r", {"12/", 13, true}, "12/_______",
                13},
        StrCase{"mode 3 after backspace", Sized(10, 10, "", 3), "12\b3\r", {"12/3", 13, true}, "12/3______", 14},
        StrCase{"other modes take nothing", Sized(10, 10, "ab", 4), "cd\r", {"ab", 13, false}, "ab________", 12},
        StrCase{"full text refuses characters", Sized(10, 3), "abcd\r", {"abc", 13, true}, "abc_______", 13},
        StrCase{"backspace makes room", Sized(10, 3), "abcd\bx\r", {"abx", 13, true}, "abx_______", 13},
        StrCase{"delete makes room", Sized(10, 3), "abc" + kHomeKey + kDeleteKey + "z\r", {"zbc", 13, true},
                "zbc_______", 11},
        StrCase{"ctrl-y makes room", Sized(10, 3, "abc"), "\x19xy\r", {"xy", 13, true}, "xy________", 12},
        StrCase{"insert in the middle", Sized(10, 20, "acd"), kLeftKey + kLeftKey + "b\r", {"abcd", 13, true},
                "abcd______", 12},
        StrCase{"left and right at the ends", Sized(10, 20, "ab"), kRightKey + kHomeKey + kLeftKey + "x\r",
                {"xab", 13, true}, "xab_______", 11},
        StrCase{"backspace at the field start scrolls back", Sized(3, 20, "abcdef"),
                kLeftKey + kLeftKey + kLeftKey + kLeftKey + "\b\r", {"acdef", 13, true}, "cde?", 10},
        StrCase{"esc is no ending key at unit start", Sized(10, 20), "ab" + kEscKey + "c\r", {"abc", 13, true},
                "abc_______", 13},
        StrCase{"edits that cancel out", Sized(10, 20, "abc"), "d\b\r", {"abc", 13, false}, "abc_______", 13},
        StrCase{"extended keys not in HiChars are ignored", Sized(10, 20, "ab"), kUpKey + kF1Key + "\r",
                {"ab", 13, false}, "ab________", 12},
        // rxvt's F1 and an F-key of no code: the key after each is typed.
        StrCase{"sequences of no key take no scan code", Sized(10, 20), "a" + E + "[11~b" + E + "[22~c\r",
                {"abc", 13, true}, "abc_______", 13},
        StrCase{"input that ends keeps the edited text", Sized(10, 20, "ab"), "c", {"abc", 27, true}, "abc_______",
                13},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, GetStrCases, ::testing::ValuesIn(kStrCases),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(GetStr, EndingKeysFromTheSettings) {
    Settings s;
    s.lo = "\r\x1b\t";
    s.hi = std::string(1, 72);  // Up
    EXPECT_EQ(EditStr(Sized(10, 20, "x"), "ab" + kEscKey, s).outcome, (Outcome{"xab", 27, true}));
    EXPECT_EQ(EditStr(Sized(10, 20, "x"), "a\tb\r", s).outcome, (Outcome{"xa", 9, true}));
    EXPECT_EQ(EditStr(Sized(10, 20, "x"), kUpKey + "\r", s).outcome, (Outcome{"x", 72, false}));
    // Keys with editing work never end the editor, whatever the settings.
    s.lo = "\b\x19 a";
    s.hi = std::string(1, 71);
    EXPECT_EQ(EditStr(Sized(10, 20, "xy"), "\b a" + kHomeKey + "\x19z", s).outcome, (Outcome{"z", 27, true}));
}

TEST(GetStr, WordMoves) {
    // Scan codes 115 and 116 come from no terminal sequence: the keys go into
    // the key queue. The cursor is put at a place, moved a word, and an X
    // typed there.
    struct Case {
        std::uint8_t scan;
        int from;
        std::string result;
    };
    const Case cases[] = {
        {115, 7, "ab Xcd ef"}, {115, 5, "ab Xcd ef"}, {115, 1, "Xab cd ef"}, {115, 9, "ab cd Xef"},
        {116, 1, "ab Xcd ef"}, {116, 3, "ab cd Xef"}, {116, 7, "ab cd efX"}, {116, 9, "ab cd efX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scan) + " from " + std::to_string(c.from));
        const EditorRun r = EditStr(Sized(10, 20, "ab cd ef"), "", {}, [&] {
            // The queue holds 19 bytes: the far end is reached with End.
            if (c.from == 9) {
                Keyboard.PushExt(79);
            } else {
                Keyboard.PushExt(71);
                for (int i = 1; i < c.from; ++i) Keyboard.PushExt(77);
            }
            Keyboard.PushExt(c.scan);
            Keyboard.PushKey('X');
            Keyboard.PushKey('\r');
        });
        EXPECT_EQ(r.outcome.value, c.result);
        EXPECT_EQ(r.Field(10, 5, 9), c.result);
    }
}

TEST(GetStr, DrawsThroughWriteXYAndGotoXY) {
    const EditorRun r = EditStr(Sized(3, 10), "ab\r");
    const std::string blue = E + "[1;44m", fill = E + "[0;44m", fillBack = E + "[1m";
    const std::vector<std::string> writes = {
        At(10, 5),                                  // the start
        blue + At(10, 5), At(10, 5),                // the text, empty, in Attr
        At(10, 5), fill + "\xb0\xb0\xb0", fillBack + At(10, 5),  // the filler in FillAttr
        At(10, 5),                                  // the cursor after the text
        At(10, 5), "a", At(10, 5), At(11, 5),       // 'a' at the cursor, then one column on
        At(11, 5), "b", At(11, 5), At(12, 5),
    };
    EXPECT_EQ(r.child.WritesAfterStartup(), writes);
    EXPECT_EQ(r.child.state.attr, 31);  // Attr stays the current attribute
}

// ---- GetNum ---------------------------------------------------------------------

TEST(GetNum, NumberTextClampedToTheRange) {
    struct Case {
        const char* name;
        std::int32_t low, high, start;
        std::string keys;
        std::string value;
    };
    const Case cases[] = {
        {"above the highest", 1, 100, 5, "00\r", "100"},
        {"empty text is 0, raised to the lowest", 1, 100, 5, "\x19\r", "1"},
        {"minus alone is no number", -5, 100, 5, "\x19-\r", "0"},
        {"negative inside the range", -50, 100, 5, "\x19-42\r", "-42"},
        {"lowest above highest: the highest wins", 10, 5, 5, "7\r", "5"},
        {"letters refused", 0, 999, 1, "a2\r", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorRun r = Edit(c.keys, [&] { return std::to_string(GetNum(10, 5, 6, 3, c.low, c.high, c.start)); });
        EXPECT_EQ(r.outcome.value, c.value);
        EXPECT_EQ(r.outcome.exitCode, 13);
    }
}

// ---- GetYN ----------------------------------------------------------------------

TEST(GetYN, FirstFormTogglesOnEnterAndSpace) {
    struct Case {
        const char* name;
        Settings settings;
        bool start;
        std::string keys;
        Outcome outcome;
        std::string shown;
    };
    const Case cases[] = {
        {"enter toggles, esc ends", {"\r\x1b", ""}, false, "\r" + kEscKey, {"1", 27, true}, "Yes"},
        {"space toggles twice", {"\r\x1b", ""}, true, "  " + kEscKey, {"1", 27, false}, "Yes"},
        {"unit start: nothing ends it but the end of input", {}, true, "\r\r\r", {"0", 27, true}, "No "},
        {"a scan code from HiChars", {"\r", std::string(1, 72)}, false, kLeftKey + kUpKey, {"0", 72, false}, "No "},
        {"other keys ignored", {"q", ""}, false, "xyq", {"0", 'q', false}, "No "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorRun r = Edit(c.keys, [&] { return std::string(GetYN(20, 7, c.start) ? "1" : "0"); }, c.settings);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.Field(20, 7, 3), c.shown);
        EXPECT_EQ(r.CursorX(), 20);
    }
}

TEST(GetYN, SecondFormHighlightsTheChosenWord) {
    // Chosen word in 0x4F, the line in 0x1E; ends on Enter only.
    auto run = [](bool start, const std::string& keys) {
        return Edit(keys, [&] { return std::string(GetYN(20, 7, 0x4F, 0x1E, start) ? "1" : "0"); },
                    Settings{"\r\x1b", std::string(1, 72)});
    };
    auto colours = [](const EditorRun& r) {
        std::string s;
        for (int col = 20; col < 26; ++col) {
            s += static_cast<char>(r.child.state.shadow[7][col].UnicodeChar);
            s += r.child.state.shadow[7][col].Attributes == 0x4F ? '*' : '.';
        }
        return s;
    };
    EditorRun r = run(true, kEscKey + kUpKey);  // neither ends it: the end of input does
    EXPECT_EQ(colours(r), "Y*e*s*N.o. .");
    EXPECT_EQ(r.outcome, (Outcome{"1", 27, false}));
    r = run(true, kRightKey + "\r");
    EXPECT_EQ(colours(r), "Y.e.s.N*o* *");
    EXPECT_EQ(r.outcome, (Outcome{"0", 0, true}));
    r = run(false, kLeftKey + " " + " \r");
    EXPECT_EQ(r.outcome, (Outcome{"1", 0, true}));
    // The bytes of the scan codes of Left (75) and Right (77), typed as
    // plain keys, are no arrow keys.
    r = run(true, "KM\r");
    EXPECT_EQ(r.outcome, (Outcome{"1", 0, false}));
    r = run(true, "K\r");
    EXPECT_EQ(r.outcome, (Outcome{"1", 0, false}));
    EXPECT_EQ(colours(r), "Y*e*s*N.o. .");
}

// ---- GetChar, GetEnter, OneKey ------------------------------------------------------

TEST(GetChar, PrintableKeysReplaceEscPutsBack) {
    struct Case {
        const char* name;
        Settings settings;
        std::string keys;
        Outcome outcome;
        std::string shown;  // the key that ends the field draws nothing more
    };
    const Case cases[] = {
        {"typed character", {}, "q\r", {"q", 13, true}, "q"},
        {"esc shows the start again and goes on", {}, "q" + kEscKey + "\r", {"x", 13, false}, "x"},
        {"control keys are not taken", {}, "\x01\t\r", {"x", 13, false}, "x"},
        {"a printable ending key is not taken", {"\rz", ""}, "qz", {"q", 'z', true}, "q"},
        {"esc as ending key", {"\r\x1b", ""}, "q" + kEscKey, {"x", 27, false}, "q"},
        {"a scan code from HiChars", {"\r", std::string(1, 80)}, "q" + E + "[B", {"q", 80, true}, "q"},
        {"input that ends puts the start back", {}, "q", {"x", 27, false}, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorRun r = Edit(c.keys, [] { return std::string(1, static_cast<char>(GetChar(30, 2, 'x'))); },
                                 c.settings);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.Field(30, 2, 1), c.shown);
        EXPECT_EQ(r.CursorX(), 30);
    }
}

TEST(GetEnter, EnterOrAnEndingKey) {
    struct Case {
        const char* name;
        Settings settings;
        std::string keys;
        Outcome outcome;
    };
    const Case cases[] = {
        {"enter", {}, "ab\r", {"1", 13, true}},
        {"another key from LoChars", {"\r\t", ""}, "a\t", {"0", 9, false}},
        {"a scan code from HiChars", {"\r", std::string(1, 59)}, kUpKey + kF1Key, {"0", 59, false}},
        {"enter not in LoChars still ends it", {"\t", ""}, "\r", {"1", 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorRun r = Edit(c.keys, [] { return std::string(GetEnter(5, 9, 6, "Press ENTER") ? "1" : "0"); },
                           c.settings);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.Field(5, 9, 7), "Press ?");
        EXPECT_EQ(r.CursorX(), 5);
    }
    // A short text is padded with blanks to the width.
    const EditorRun r = Edit("\r", [] { return std::string(GetEnter(5, 9, 6, "OK") ? "1" : "0"); });
    EXPECT_EQ(r.Field(5, 9, 7), "OK    ?");
}

TEST(OneKey, UpperCasedUntilAccepted) {
    struct Case {
        std::string accepted, keys, result;
        bool echo;
        std::string output;
    };
    const Case cases[] = {
        {"YN", "ay", "Y", false, ""},
        {"YN", kUpKey + "n", "N", true, "N\r\n"},  // Up: 0, then 72 ("H"), both refused
        {"HN", kUpKey, "H", false, ""},
        {"YN", "", "\x1b", true, ""},  // input that ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const EditorRun r = Edit(c.keys, [&] { return std::string(1, static_cast<char>(OneKey(c.accepted, c.echo))); });
        EXPECT_EQ(r.outcome.value, c.result);
        EXPECT_EQ(r.child.Output(), c.output);
    }
}

// ---- A key decoded just before the end of input ---------------------------------

// ESC "[5" (PgUp, waiting for its "~") and then the end: the decoder queues 0
// and 73 when it meets the end, so the 0 comes with the input already ended.
// Its scan code is still read before any editor gives up.
TEST(EndOfInput, AKeyQueuedBeforeTheEndIsStillRead) {
    const std::string pgUpCutShort = E + "[5";
    const Settings pgUpEnds{"\r", std::string(1, 73)};
    struct Case {
        const char* name;
        std::function<std::string()> editor;
        Outcome outcome;
    };
    const Case cases[] = {
        {"GetStr", [] { return GetStr(10, 5, 10, 20, 1, "ab").str(); }, {"ab", 73, false}},
        {"GetChar", [] { return std::string(1, static_cast<char>(GetChar(30, 2, 'x'))); }, {"x", 73, false}},
        {"GetYN", [] { return std::string(GetYN(20, 7, true) ? "1" : "0"); }, {"1", 73, false}},
        {"GetEnter", [] { return std::string(GetEnter(5, 9, 6, "OK") ? "1" : "0"); }, {"0", 73, false}},
        // OneKey leaves ExitCode alone and takes the scan code as a key.
        {"OneKey", [] { return std::string(1, static_cast<char>(OneKey("I", false))); }, {"I", 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Edit(pgUpCutShort, c.editor, pgUpEnds).outcome, c.outcome);
    }
}
