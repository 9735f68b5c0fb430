/*
 * Checks LoadIni and LoadTags by writing INI text into a temporary directory and then reading the
 * globals that these loaders fill. The fixture first sets fields to stale values, so a passing
 * test shows that the loader wrote them. The cases cover defaults, number and text readers,
 * truncation, and the low eight bits. The last test loads 300 seeded random files through both
 * LoadTags and reference::ReferenceLoadTags. It compares the section lists and every tag field as
 * printed by Describe.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <random>

#include "app/reference_ini.h"
#include "app/tags.h"
#include "support/tempdir.h"

namespace {

// LoadIni writes globals: each test starts from the program's defaults.
class LoadIniTest : public ::testing::Test {
protected:
    // Each stale value differs from its default, so a default seen afterwards was set by LoadIni
    // and not left over from an earlier test.
    void SetUp() override {
        SBarAttr = 0;
        HelpScreen = "stale";
        SZ = SZ_Param = "stale";
        Bar = RecPercent{};
    }
    void Load(const std::string& text) {
        dir.Write("velmar.ini", text);
        LoadIni(dir.File("velmar.ini"));
    }
    TempDir dir;
};

// No file is written, so LoadIni reads a missing path and every field must take its default.
TEST_F(LoadIniTest, MissingFileGivesDefaults) {
    LoadIni(dir.File("velmar.ini"));
    EXPECT_EQ(SBarAttr, 31);
    EXPECT_EQ(HelpScreen, "");
    EXPECT_EQ(SZ, "sz");
    EXPECT_EQ(SZ_Param, "-bf");
    EXPECT_EQ(Bar.BarLength, 25);
    EXPECT_EQ(Bar.LoChar, 32);
    EXPECT_EQ(Bar.LoAttr, "|07");
    EXPECT_EQ(Bar.HiChar, 254);
    EXPECT_EQ(Bar.HiAttr, "|15");
    EXPECT_EQ(Bar.Format, 1);
    EXPECT_EQ(Bar.StartY, 25);
    EXPECT_TRUE(Bar.Active);
    EXPECT_EQ(Bar.StartX, 1);
    EXPECT_EQ(Bar.LastPos, 1);
}

TEST_F(LoadIniTest, ReadsEveryKey) {
    // Headers in mixed case, a hex value 0x4F (79) and a $-prefixed one $1E (30), a quoted value
    // with inner blanks, and a colour longer than eight bytes.
    Load("[StatusBar]\nattribute=0x4F\n[main]\nhelpscreen = help/screen.ans\n"
         "[zmodem]\ncommand=/usr/bin/sz\nparameters=\"-b -e\"\n"
         "[progressbar]\nlength=$1E\nlochar=176\nlocolor='|08|16'\nhichar=219\nhicolor=|14|17|99\n");
    EXPECT_EQ(SBarAttr, 79);
    EXPECT_EQ(HelpScreen, "help/screen.ans");
    EXPECT_EQ(SZ, "/usr/bin/sz");
    EXPECT_EQ(SZ_Param, "-b -e");
    EXPECT_EQ(Bar.BarLength, 30);
    EXPECT_EQ(Bar.LoChar, 176);
    EXPECT_EQ(Bar.LoAttr, "|08|16");
    EXPECT_EQ(Bar.HiChar, 219);
    EXPECT_EQ(Bar.HiAttr, "|14|17|9");  // first 8 bytes
}

TEST_F(LoadIniTest, EmptyAndBadValues) {
    Load("[statusbar]\nattribute=\n[zmodem]\ncommand=\n[progressbar]\nlength=abc\nlochar=x\nhichar=\n");
    EXPECT_EQ(SBarAttr, 31);  // an integer key keeps its default
    EXPECT_EQ(SZ, "");        // a text key becomes empty
    EXPECT_EQ(SZ_Param, "-bf");
    EXPECT_EQ(Bar.BarLength, 0);  // read as text: not a number gives 0, not 25
    EXPECT_EQ(Bar.LoChar, 32);
    EXPECT_EQ(Bar.HiChar, 254);
}

TEST_F(LoadIniTest, LowEightBits) {
    // Only the low byte is kept: 335 is 256 + 79, 300 is 256 + 44, and -1 gives 255.
    Load("[statusbar]\nattribute=335\n[progressbar]\nlength=300\nlochar=-1\n");
    EXPECT_EQ(SBarAttr, 79);
    EXPECT_EQ(Bar.BarLength, 44);
    EXPECT_EQ(Bar.LoChar, 255);
}

TEST_F(LoadIniTest, AttributeWithTrailingCommentIsNoNumber) {
    // The comment after the value stays part of it, so the integer reader fails and the default 31
    // remains.
    Load("[statusbar]\nattribute=79 ; white on red\n");
    EXPECT_EQ(SBarAttr, 31);
}

TEST(LoadTags, ReadsSectionsInOrderWithKeys) {
    TempDir dir;
    // The leading entry belongs to no section and is ignored. The test expects "1yes" to set Tab
    // but "true" not to, and ascii 257, -1 and "two" to give 1, 255 and 0. Quoted values lose
    // their quotes but keep the inner blanks.
    dir.Write("velmar_tags.ini",
              "start=ignored\n; comment\n[bold]\nstart=**\nend=**\nrstart=|15\nrend=|07\nalign=Centered\n"
              "tab=1yes\nascii=257\n[FootNote]\nstart=((\nend=))\nrstart=\"[ \"\nrend=' ]'\ntab=true\nascii=-1\n"
              "[link]\nascii=two\n[Bold]\nstart=other\n[]\n");
    // The stale entry shows that LoadTags replaces Sections rather than appending to it.
    Sections = {"stale"};
    LoadTags(dir.File("velmar_tags.ini"));
    ASSERT_EQ(Sections, (std::vector<std::string>{"bold", "FootNote", "link", "Bold", ""}));
    ASSERT_EQ(Tags.size(), 5u);

    EXPECT_EQ(Tags[0].Title, "BOLD");
    EXPECT_EQ(Tags[0].Start, "**");
    EXPECT_EQ(Tags[0].Ends, "**");
    EXPECT_EQ(Tags[0].Rep_Start, "|15");
    EXPECT_EQ(Tags[0].Rep_End, "|07");
    EXPECT_EQ(Tags[0].Align, "Centered");
    EXPECT_TRUE(Tags[0].Tab);
    EXPECT_EQ(Tags[0].Ascii, 1);

    EXPECT_EQ(Tags[1].Title, "FOOTNOTE");
    EXPECT_EQ(Tags[1].Rep_Start, "[ ");
    EXPECT_EQ(Tags[1].Rep_End, " ]");
    EXPECT_FALSE(Tags[1].Tab);
    EXPECT_EQ(Tags[1].Ascii, 255);

    EXPECT_EQ(Tags[2].Title, "LINK");
    EXPECT_EQ(Tags[2].Start, "");
    EXPECT_EQ(Tags[2].Ascii, 0);

    // A repeated name reads the keys of its first section.
    EXPECT_EQ(Tags[3].Title, "BOLD");
    EXPECT_EQ(Tags[3].Start, "**");
    EXPECT_EQ(Tags[3].Ascii, 1);

    EXPECT_EQ(Tags[4].Title, "");
    EXPECT_EQ(Tags[4].Start, "");
}

// Both lists hold entries beforehand; a missing file must leave both empty.
TEST(LoadTags, MissingFileGivesNoTags) {
    TempDir dir;
    Sections = {"stale"};
    Tags.assign(2, TTag{});
    LoadTags(dir.File("velmar_tags.ini"));
    EXPECT_TRUE(Sections.empty());
    EXPECT_TRUE(Tags.empty());
}

// The title is upper-cased from the first 255 bytes of the 300-byte name, while Sections keeps the
// full name.
TEST(LoadTags, TitleFromFirst255BytesAndAlignFirst8) {
    TempDir dir;
    std::string name(300, 'a');
    dir.Write("t.ini", "[" + name + "]\nalign=centercenter\n");
    LoadTags(dir.File("t.ini"));
    ASSERT_EQ(Tags.size(), 1u);
    EXPECT_EQ(Tags[0].Title, std::string(255, 'A'));
    EXPECT_EQ(Tags[0].Align, "centerce");
    EXPECT_EQ(Sections[0], name);
}

// Joins every field into one printed list, so a mismatch shows the whole tag at once.
std::string Describe(const TTag& t) {
    return ::testing::PrintToString(std::vector<std::string>{t.Title, t.Start, t.Ends, t.Rep_Start, t.Rep_End,
                                                             t.Align.str(), t.Tab ? "tab" : "-",
                                                             std::to_string(t.Ascii)});
}

// The whole table of random files, against the loader as first written:
// order, repeated names in varied case, first keys, defaults.
TEST(LoadTags, SameTableAsTheFirstLoaderOnRandomFiles) {
    TempDir dir;
    // Seed 7 fixes all 300 files. Every fifth file uses long sections, and each failure prints the
    // file that caused it.
    std::mt19937 rng(7);
    for (int n = 0; n < 300; ++n) {
        const std::string file = reference::RandomIniFile(rng, n % 5 == 0);
        dir.Write("velmar_tags.ini", file);
        LoadTags(dir.File("velmar_tags.ini"));
        std::vector<std::string> sections;
        std::vector<TTag> tags;
        reference::ReferenceLoadTags(file, sections, tags);
        ASSERT_EQ(Sections, sections) << ::testing::PrintToString(file);
        ASSERT_EQ(Tags.size(), tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i)
            ASSERT_EQ(Describe(Tags[i]), Describe(tags[i])) << "tag " << i << " of " << ::testing::PrintToString(file);
    }
}

}  // namespace
