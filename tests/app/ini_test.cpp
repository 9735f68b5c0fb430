/*
 * Tests TIniFile, which parses the text of a file into sections and keys and answers lookups with
 * a default for anything it does not hold. Each test parses text or loads a file into a fresh
 * TIniFile, then reads it with ReadString, ReadInteger or ReadBool. The tests cover line endings,
 * trimming, comments, quotes, case and first-wins rules, number forms, and the list of section
 * headers. A random comparison checks every lookup against the reference reader. Load is tested on
 * missing, unreadable and very large files, the last in a forked child under a lowered
 * address-space limit.
 */
#include "app/ini.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "app/reference_ini.h"
#include "support/tempdir.h"

using namespace std::string_literals;

namespace {

// name becomes the test's suffix through the instantiation's name generator; expected is "<def>"
// where the lookup must fall back to the default.
struct StringCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
};

class IniStringRules : public ::testing::TestWithParam<StringCase> {};

// The default "<def>" tells a missing entry apart from one whose value is empty.
TEST_P(IniStringRules, ReadsValue) {
    const StringCase& c = GetParam();
    TIniFile ini;
    ini.Parse(c.file);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected);
}

// Header names are not trimmed and match without case only for A to Z. The first copy of a key or
// section wins. A byte-order mark hides the first header. Quotes are taken off only in a matched
// pair.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniStringRules,
    ::testing::Values(
        StringCase{"lf", "[s]\nk=v\n", "s", "k", "v"},
        StringCase{"cr_only", "[s]\rk=v\rj=w", "s", "j", "w"},
        StringCase{"crlf", "[s]\r\nk=v\r\n", "s", "k", "v"},
        StringCase{"trim_ctrl_bytes", "\t [s] \x01\n\x00 k \t= \x1f v w \n"s, "s", "k", "v w"},
        StringCase{"empty_value", "[s]\nk=\n", "s", "k", ""},
        StringCase{"missing_key", "[s]\nk=v\n", "s", "x", "<def>"},
        StringCase{"missing_section", "[s]\nk=v\n", "t", "k", "<def>"},
        StringCase{"comment_leading", "[s]\n;k=v\n", "s", "k", "<def>"},
        StringCase{"comment_after_blanks", "[s]\n   ;k=v\n", "s", "k", "<def>"},
        StringCase{"semicolon_inside", "[s]\nk=a ; b\n", "s", "k", "a ; b"},
        StringCase{"split_at_first_eq", "[s]\nk = a=b\n", "s", "k", "a=b"},
        StringCase{"no_eq", "[s]\nk\n", "s", "k", "<def>"},
        StringCase{"empty_key", "[s]\n=v\n", "s", "", "<def>"},
        StringCase{"before_header", "k=v\n[s]\n", "s", "k", "<def>"},
        StringCase{"section_not_trimmed", "[ main ]\nk=v\n", "main", "k", "<def>"},
        StringCase{"section_with_blanks", "[ main ]\nk=v\n", " main ", "k", "v"},
        StringCase{"empty_section_name", "[]\nk=v\n", "", "k", "v"},
        StringCase{"header_then_comment_is_entry_of_previous", "[a]\n[b] ; x\nk=v\n", "a", "k", "v"},
        StringCase{"case_blind_names", "[MAIN]\nHelpScreen=x\n", "main", "helpscreen", "x"},
        StringCase{"case_only_az", "[\xc4]\nk=v\n", "\xe4", "k", "<def>"},
        StringCase{"first_key_wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
        StringCase{"first_key_wins_in_a_long_section", "[s]\na=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9\nJ=10\nH=11\nj=12\n",
                   "s", "h", "8"},
        StringCase{"late_key_of_a_long_section", "[s]\na=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9\nJ=10\nH=11\nj=12\n",
                   "s", "j", "10"},
        StringCase{"first_section_wins", "[s]\nk=1\n[S]\nk=2\nonly=3\n", "s", "k", "1"},
        StringCase{"second_section_never_read", "[s]\nk=1\n[S]\nonly=3\n", "s", "only", "<def>"},
        StringCase{"double_quotes", "[s]\nk=\" a \"\n", "s", "k", " a "},
        StringCase{"single_quotes", "[s]\nk='|07'\n", "s", "k", "|07"},
        StringCase{"lone_quote", "[s]\nk='\n", "s", "k", "'"},
        StringCase{"two_quotes", "[s]\nk=''\n", "s", "k", ""},
        StringCase{"mixed_quotes", "[s]\nk='a\"\n", "s", "k", "'a\""},
        StringCase{"backslash_no_continuation", "[s]\nk=a\\\nj=b\n", "s", "j", "b"},
        StringCase{"bom_hides_first_section", "\xef\xbb\xbf[s]\nk=v\n", "s", "k", "<def>"},
        StringCase{"byte26_is_text", "[s]\nk=a\x1a b\n", "s", "k", "a\x1a b"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* value;
    // expected equals the default where the text is not a whole number.
    std::int32_t expected;  // with default 31
};

class IniIntegerRules : public ::testing::TestWithParam<NumberCase> {};

TEST_P(IniIntegerRules, ReadsNumberTextOrDefault) {
    TIniFile ini;
    ini.Parse(std::string("[s]\nk=") + GetParam().value + "\n");
    EXPECT_EQ(ini.ReadInteger("s", "k", 31), GetParam().expected) << GetParam().value;
}

// 0x and $ read hex ("0x4F" is 79, "$1E" is 30), % reads binary ("%101" is 5), & reads octal
// ("&17" is 15). Trailing text or a value past 2147483647 gives the default.
INSTANTIATE_TEST_SUITE_P(Rules, IniIntegerRules,
                         ::testing::Values(NumberCase{"42", 42}, NumberCase{"0x4F", 79}, NumberCase{"$1E", 30},
                                           NumberCase{"%101", 5}, NumberCase{"&17", 15}, NumberCase{"-1", -1},
                                           NumberCase{"'7'", 7}, NumberCase{"", 31}, NumberCase{"abc", 31},
                                           NumberCase{"31 ; white on blue", 31}, NumberCase{"0", 0},
                                           NumberCase{"2147483648", 31}));

// Only a first byte of '1' reads as true. Any other text reads as false. An empty value falls back
// to the default.
TEST(IniBool, FirstByteOneIsTrue) {
    TIniFile ini;
    ini.Parse("[s]\na=1\nb=1yes\nc=0\nd=true\ne=yes\nf=\ng='1'\n");
    EXPECT_TRUE(ini.ReadBool("s", "a", false));
    EXPECT_TRUE(ini.ReadBool("s", "b", false));
    EXPECT_FALSE(ini.ReadBool("s", "c", true));
    EXPECT_FALSE(ini.ReadBool("s", "d", true));
    EXPECT_FALSE(ini.ReadBool("s", "e", true));
    EXPECT_TRUE(ini.ReadBool("s", "f", true));   // empty: default
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
    EXPECT_TRUE(ini.ReadBool("s", "g", false));  // quotes go before the test
}

// Only a line that is wholly "[...]" is a header. Repeated headers are listed each time, and names
// keep their blanks.
TEST(IniSections, ListsEveryHeaderInFileOrder) {
    TIniFile ini;
    ini.Parse("k=v\n;[comment]\n[b]\n[a]\n[]\n[b]\n[ x ]\n[bad\nbad]\n[y] ;c\n[");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"b", "a", "", "b", " x "}));
}

// Every lookup on random files, against the reader as first written: the
// pooled names in random case, and a name and a key that no file holds.
TEST(IniReference, SameLookupsOnRandomFiles) {
    // A fixed seed makes every run parse the same 500 files.
    std::mt19937 rng(2024);
    std::vector<std::string> sections = reference::RandomIniSectionNames();
    std::vector<std::string> keys = reference::RandomIniKeys();
    sections.push_back("missing");
    keys.push_back("missing");
    for (int n = 0; n < 500; ++n) {
        const std::string file = reference::RandomIniFile(rng, n % 5 == 0);
        TIniFile ini;
        ini.Parse(file);
        reference::ReferenceIni ref;
        ref.Parse(file);
        ASSERT_EQ(ini.SectionNames(), ref.SectionNames()) << ::testing::PrintToString(file);
        for (const std::string& s : sections) {
            for (const std::string& k : keys) {
                // Each name is tried as given and upper-cased, so the case-blind matching of both
                // readers is compared.
                for (const std::string& section : {s, Upper(ShortStr(s)).str()}) {
                    const std::string where = ::testing::PrintToString(file) + " [" + section + "] " + k;
                    ASSERT_EQ(ini.ReadString(section, k, "<def>"), ref.ReadString(section, k, "<def>")) << where;
                    ASSERT_EQ(ini.ReadInteger(section, k, -7), ref.ReadInteger(section, k, -7)) << where;
                    // ReadBool is compared with both defaults, so a missing or empty value shows
                    // whichever way it falls back.
                    ASSERT_EQ(ini.ReadBool(section, k, true), ref.ReadBool(section, k, true)) << where;
                    ASSERT_EQ(ini.ReadBool(section, k, false), ref.ReadBool(section, k, false)) << where;
                }
            }
        }
    }
}

// Names that differ only around a zero byte: a section's name and its key's
// name must not run together in the index.
TEST(IniIndex, NamesWithZeroBytesStayApart) {
    TIniFile ini;
    // The "s" literals keep the embedded zero bytes. Joined with a zero byte, both entries would
    // give the same index key "a\0b\0c".
    ini.Parse("[a]\nb\0c=1\n[a\0b]\nc=2\n"s);
    EXPECT_EQ(ini.ReadString("a", "b\0c"s, "-"), "1");
    EXPECT_EQ(ini.ReadString("a\0b"s, "c", "-"), "2");
    EXPECT_EQ(ini.ReadString("a", "c", "-"), "-");
    EXPECT_EQ(ini.ReadString("a\0b"s, "b\0c"s, "-"), "-");
}

// A second Parse drops the sections and keys of the first.
TEST(IniParse, ReplacesWhatWasHeld) {
    TIniFile ini;
    ini.Parse("[s]\nk=1\n[t]\n");
    ini.Parse("[t]\nj=2\n");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"t"}));
    EXPECT_EQ(ini.ReadString("s", "k", "-"), "-");
    EXPECT_EQ(ini.ReadString("t", "j", "-"), "2");
}

// Loading a missing file empties what an earlier Parse held.
TEST(IniLoad, MissingFileHasNoSections) {
    TempDir dir;
    TIniFile ini;
    ini.Parse("[old]\nk=v\n");
    ini.Load(dir.File("none.ini"));
    EXPECT_TRUE(ini.SectionNames().empty());
    EXPECT_EQ(ini.ReadString("old", "k", "d"), "d");
}

// The file mixes CR LF and CR endings, and its last line has no terminator.
TEST(IniLoad, ReadsFileWhole) {
    TempDir dir;
    dir.Write("a.ini", "[s]\r\nk=v\r\n[t]\rj=w");
    TIniFile ini;
    ini.Load(dir.File("a.ini"));
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(ini.ReadString("t", "j", ""), "w");
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the address-space test below is skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The address space this process has mapped now.
unsigned long long MappedBytes() {
    // The first field of statm is the total mapped size in pages. Multiplied by the page size, it
    // gives bytes.
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Lines that hold "[" or "=" and are no header or entry take no room: a
// table of 16 MiB of them loads with far less memory to spare than room for
// each such line would take (over 250 MB).
TEST(IniLoad, BareBracketAndEqualsLinesLoadUnderAnAddressSpaceLimit) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory takes more address space than any limit here";
    // Each "[\n=\n" adds 4 bytes, so the loop stops within 4 bytes of this size.
    constexpr std::size_t kFileBytes = 16 * 1024 * 1024 - 64;
    std::string file = "[t]\n";
    while (file.size() < kFileBytes) file += "[\n=\n";
    TempDir dir;
    dir.Write("velmar_tags.ini", file);
    file = {};

    // Flushing first means no buffered output is held by both processes after the fork.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Only the child lowers its limit. It exits with 3 if the limit cannot be set, with 2 if the
    // sections differ, and with 0 when only "t" was read.
    if (child == 0) {
        // Room for the file, twice over while it is read, and a margin.
        const rlim_t limit = MappedBytes() + 4 * kFileBytes;
        const rlimit lowered{limit, limit};
        if (setrlimit(RLIMIT_AS, &lowered) != 0) _exit(3);
        TIniFile ini;
        ini.Load(dir.File("velmar_tags.ini"));
        // _exit leaves without running the test framework's exit handlers or any destructors in
        // the child.
        _exit(ini.SectionNames() == std::vector<std::string>{"t"} ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status)));
}

// A directory at the name exists but cannot be read as a file, so Load must end the process with a
// non-zero status.
TEST(IniLoad, FileThatExistsButCannotBeReadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("velmar.ini").c_str(), 0755), 0);
    TIniFile ini;
    EXPECT_EXIT(ini.Load(dir.File("velmar.ini")), [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; }, "");
}

}  // namespace
