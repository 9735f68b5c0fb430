// Screen capture to an ANSI file, the character filter and the SAUCE record
// reader. The capture and the reader need the console (the current attribute,
// the title line), so they run in a child whose terminal is a packet socket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ansi/xansi.h"
#include "console_child.h"
#include "support/tempdir.h"
#include "utils/xfileio.h"

using console_child::ChildRun;
using console_child::RunConsole;
using console_child::RunConsoleResult;

namespace {

const std::string E = "\x1b";

// An image whose every cell has attribute 0 and a character telling its row
// ('a' for row 1 on) except in column 80, which holds '#'.
TConsoleImageRec LetteredImage() {
    TConsoleImageRec image{};
    for (int row = 1; row <= ConsoleLines; ++row)
        for (int col = 1; col <= ConsoleCols; ++col)
            image.Data[row][col] = {0, static_cast<std::uint8_t>(col == 80 ? '#' : 'a' + (row - 1) % 26)};
    return image;
}

// Row texts of the lettered image as the file holds them, from cell skip on.
std::string LetteredRows(int skip) {
    std::string s;
    for (int row = 2; row <= 21; ++row) {
        s += std::string(static_cast<std::size_t>(row == 2 ? 79 - skip : 79), static_cast<char>('a' + row - 1));
        if (row != 21) s += "\r\n";
    }
    return s;
}

// Captures image to a file, with Screen.TextAttr set to screenAttr first;
// gives the file's bytes.
std::string Capture(const TConsoleImageRec& image, std::uint8_t screenAttr = 7) {
    TempDir dir;
    const ShortStr name(dir.File("screen.ans"));
    ChildRun r = RunConsole("", [&] {
        SetTextAttr(screenAttr);
        SaveScreenAnsi(name, image);
    });
    EXPECT_EQ(r.status, 0);
    return ReadFileBytes(dir.File("screen.ans"));
}

}  // namespace

TEST(SaveScreenAnsi, PlainImageWritesTwentyRowsOf79Cells) {
    const std::string file = Capture(LetteredImage());
    EXPECT_EQ(file.size(), 1618u);  // 20 x 79 + 19 x 2: rows 1, 22..25 and column 80 left out
    EXPECT_EQ(file, LetteredRows(0));
}

TEST(SaveScreenAnsi, ColourChanges) {
    struct Case {
        const char* name;
        std::uint8_t screenAttr;
        std::vector<std::uint8_t> attrs;  // of the first cells of row 2; the rest keep the last
        std::string prefix;               // the file up to the end of those cells
    };
    const Case cases[] = {
        {"yellow on blue", 7, {0x1E}, E + "[1;33m" + E + "[44mb"},
        {"grey on black twice: one change", 7, {7, 7}, E + "[0;37m" + E + "[40m" + E + "[40mbb"},
        {"blinking white on blue: no background", 7, {0x9F}, E + "[1;37mb"},
        {"only the background changes", 7, {0x10, 0x20},
         E + "[0;30m" + E + "[40m" + E + "[44mb" + E + "[0;30m" + E + "[40m" + E + "[42mb"},
        {"back to 0 after a colour", 7, {0x0C, 0},
         E + "[1;31m" + E + "[40mb" + E + "[0;30m" + E + "[40m" + E + "[40mb"},
        {"dark colours carry the screen's background", 0x47, {0x02},
         E + "[0;32m" + E + "[41m" + E + "[40mb"},
        {"blinking dark colour keeps the screen's background", 0x5F, {0x84}, E + "[0;31m" + E + "[45mb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConsoleImageRec image = LetteredImage();
        for (int row = 2; row <= 21; ++row)
            for (int col = 1; col <= 80; ++col) image.Data[row][col].Attributes = c.attrs.back();
        for (std::size_t i = 0; i < c.attrs.size(); ++i) image.Data[2][static_cast<std::size_t>(i + 1)].Attributes = c.attrs[i];
        EXPECT_EQ(Capture(image, c.screenAttr), c.prefix + LetteredRows(static_cast<int>(c.attrs.size())));
    }
}

TEST(SaveScreenAnsi, AttributeCarriesOverRowsAndBytesGoOutAsTheyAre) {
    TConsoleImageRec image = LetteredImage();
    image.Data[2][79] = {0x1F, 0};     // last written cell of row 2
    image.Data[3][1] = {0x1F, 255};    // same attribute: no sequence at the row start
    image.Data[3][2] = {0x00, '\r'};
    image.Data[2][80] = {0x4E, '#'};   // column 80 plays no part
    const std::string file = Capture(image);
    const std::string expected = std::string(78, 'b') + E + "[1;37m" + E + "[44m" + std::string(1, '\0') +
                                 "\r\n\xFF" + E + "[0;30m" + E + "[40m" + E + "[40m\r" + std::string(77, 'c') +
                                 "\r\n" + LetteredRows(0).substr(2 * (79 + 2));
    EXPECT_EQ(file, expected);
}

TEST(SaveScreenAnsi, EmptyNameAndUnwritablePlace) {
    TempDir dir;
    const TConsoleImageRec image = LetteredImage();
    ChildRun r = RunConsole("", [&] { SaveScreenAnsi(ShortStr(), image); });
    EXPECT_EQ(r.status, 0);

    // A file that cannot be created ends the program, the terminal restored.
    const ShortStr bad(dir.File("missing/screen.ans"));
    r = RunConsole("", [&] { SaveScreenAnsi(bad, image); });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_FALSE(FileExist(bad));
}

TEST(StripC, OnlyPrintableBytesUpTo125Stay) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"a\tb~c\xB0", "a b c "},
        {std::string("\0\x1f \x7d\x7e\x7f\x80\xff", 8), "   }    "},
        {"Plain text, 100% {kept}!", "Plain text, 100% {kept}!"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripC(ShortStr(c.in)).str(), c.out) << c.in;
}

namespace {

// A SAUCE record with every field filled; id gives its first five bytes.
std::string SauceRecord(const std::string& id) {
    std::string r = id;
    r += "00";
    r += std::string("Title of the work\x01\x7e") + std::string(16, '\0');
    r += "Author Name" + std::string(9, ' ');
    r += "The Group" + std::string(11, ' ');
    r += "20240131";
    r += std::string("\x10\x27\x00\x00", 4);  // 10000
    r += "\x01\x02";
    r += std::string("\x50\x00\x19\x00\x03\x01\xff\xff", 8);
    r += "\x05\x11";
    r += "IBM VGA" + std::string(15, '\0');
    return r;
}

struct SauceRun {
    bool valid = false;
    RecSauceInfo rec{};
    std::string shown;  // what the screen got
    int status = -1;
};

SauceRun ReadSauce(const std::string& fileBytes, const RecSauceInfo& before = RecSauceInfo{}) {
    TempDir dir;
    dir.Write("art.ans", fileBytes);
    const ShortStr name(dir.File("art.ans"));
    ChildRun r = RunConsoleResult("", [&] {
        RecSauceInfo rec = before;
        const bool valid = ReadSauceInfo(name, rec);
        return std::string(valid ? "1" : "0") + std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
    });
    SauceRun s;
    s.status = r.status;
    if (r.result.size() == 1 + sizeof(RecSauceInfo)) {
        s.valid = r.result[0] == '1';
        std::memcpy(&s.rec, r.result.data() + 1, sizeof s.rec);
    }
    s.shown = r.Output();
    return s;
}

const std::string kShownTitle = "Title of the work  " + std::string(16, ' ') + "\r\n";

}  // namespace

TEST(ReadSauceInfo, ValidRecordAtTheEnd) {
    const std::string record = SauceRecord("SAUCE");
    ASSERT_EQ(record.size(), 128u);
    const SauceRun s = ReadSauce("ANSI art\x1a" + record);
    ASSERT_EQ(s.status, 0);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.shown, kShownTitle);
    EXPECT_EQ(std::string(s.rec.Version, 2), "00");
    EXPECT_EQ(std::string(s.rec.Author, 11), "Author Name");
    EXPECT_EQ(std::string(s.rec.Date, 8), "20240131");
    // Fields read at their offsets, little-endian.
    const std::int32_t fileSize = s.rec.FileSize;
    const std::uint16_t info1 = s.rec.TInfo1, info2 = s.rec.TInfo2, info3 = s.rec.TInfo3, info4 = s.rec.TInfo4;
    EXPECT_EQ(fileSize, 10000);
    EXPECT_EQ(s.rec.DataType, 1);
    EXPECT_EQ(s.rec.FileType, 2);
    EXPECT_EQ(info1, 80);
    EXPECT_EQ(info2, 25);
    EXPECT_EQ(info3, 259);
    EXPECT_EQ(info4, 65535);
    EXPECT_EQ(s.rec.Comments, 5);
    EXPECT_EQ(s.rec.TFlags, 0x11);
    EXPECT_EQ(std::string(s.rec.TInfoS, 7), "IBM VGA");
}

TEST(ReadSauceInfo, InvalidRecordsStillShowTheTitlePlace) {
    // The ID is compared with its case.
    SauceRun s = ReadSauce("art" + SauceRecord("sauce"));
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.shown, kShownTitle);

    // No record at all: the last 128 bytes are taken as one.
    std::string text(200, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    s = ReadSauce(text);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.shown, text.substr(72 + 7, 35) + "\r\n");
}

TEST(ReadSauceInfo, ShortFileFillsAClearedRecord) {
    RecSauceInfo stale;
    std::memset(&stale, 'Z', sizeof stale);
    SauceRun s = ReadSauce("SAUCE00Short", stale);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.shown, "Short" + std::string(30, ' ') + "\r\n");
    const std::string rest(reinterpret_cast<const char*>(&s.rec) + 12, sizeof s.rec - 12);
    EXPECT_EQ(rest, std::string(sizeof s.rec - 12, '\0'));

    s = ReadSauce("", stale);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.shown, std::string(35, ' ') + "\r\n");
}

TEST(ReadSauceInfo, MissingFileEndsTheProgram) {
    TempDir dir;
    const ShortStr name(dir.File("missing.ans"));
    ChildRun r = RunConsole("", [&] {
        RecSauceInfo rec;
        ReadSauceInfo(name, rec);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
}
