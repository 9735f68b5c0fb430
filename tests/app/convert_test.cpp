#include "app/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/tags.h"
#include "console/xcrt.h"
#include "support/tempdir.h"

using namespace std::string_literals;

void PrintTo(const TLink& l, std::ostream* os) { *os << "{" << l.Pos << ", \"" << l.Link << "\", \"" << l.Name << "\"}"; }

namespace {

const std::string W = "\x1b[1;37m";  // |15
const std::string G = "\x1b[0;37m";  // |07

struct Converted {
    std::string ans;
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
};

// StartDir is a scratch directory holding the tag table and the document.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        StartDir = dir.Path();
        Tags.clear();
    }
    void UseTags(const std::string& ini) {
        dir.Write("velmar_tags.ini", ini);
        LoadTags(dir.File("velmar_tags.ini"));
    }
    Converted Convert(const std::string& doc) {
        dir.Write("doc.txt", doc);
        Converted c;
        MakeFile(dir.File("doc.txt"), c.tabs, c.links);
        c.ans = dir.Read("doc.txt.ans");
        EXPECT_FALSE(std::filesystem::exists(dir.File("tmp.txt")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("footnotes.txt")));
        return c;
    }
    TempDir dir;
};

TEST_F(Conversion, EmptyDocumentGivesEmptyFile) {
    UseTags("[bold]\nstart=**\nrstart=|15\ntab=1\n");
    Converted c = Convert("");
    EXPECT_EQ(c.ans, "");
    EXPECT_EQ(c.tabs, std::vector<std::uint16_t>{0});
    EXPECT_EQ(c.links, std::vector<TLink>{TLink{}});
}

TEST_F(Conversion, EmptyTagTableCopiesWrappedLines) {
    // Line ends LF, CR LF and CR; byte 26 is text; the last line is unterminated;
    // without tags even "|TB" stays.
    Converted c = Convert("a|TBb\r\n\x1a|15x\rlast");
    EXPECT_EQ(c.ans, "a|TBb\n\x1a|15x\nlast\n");
}

TEST_F(Conversion, TitleTagCentresRecordsTabAndEndsTheLoop) {
    UseTags("[title]\nstart=<t>\nend=</t>\nrstart=|15\nrend=|07\nalign=center\ntab=1\n"
            "[later]\nstart=Tit\nrstart=XX\n");
    Converted c = Convert("intro\n<t>Title</t>\nTitle\n");
    std::string title = W + "Title" + G;  // 7 columns
    EXPECT_EQ(c.ans, "intro\n" + std::string(36, ' ') + title + std::string(37, ' ') + "\nXXle\n");
    EXPECT_EQ(c.tabs, (std::vector<std::uint16_t>{2, 0}));
}

TEST_F(Conversion, RightLeftAndUnknownAlignment) {
    UseTags("[r]\nstart=>>\nrstart=|SP\nalign=RIGHT\n[l]\nstart=<<\nrstart=|07\nalign=Left\n"
            "[odd]\nstart=~~\nrstart=-\nalign=Centered\n[after]\nstart=x\nrstart=y\n");
    Converted c = Convert(">>x\n<<x\n~~x\nx\n");
    EXPECT_EQ(c.ans, std::string(78, ' ') + " x\n" + G + "x" + std::string(78, ' ') + "\n-x\ny\n");
}

TEST_F(Conversion, ClosingMarkerReplacedFirst) {
    // Equal markers: every occurrence becomes the closing replacement, so the
    // opening one is never found, and the tag neither aligns nor records.
    UseTags("[bold]\nstart=**\nend=**\nrstart=|15\nrend=|07\nalign=right\ntab=1\n");
    Converted c = Convert("a **b** c\n");
    EXPECT_EQ(c.ans, "a " + G + "b" + G + " c\n");
    EXPECT_EQ(c.tabs, std::vector<std::uint16_t>{0});
}

TEST_F(Conversion, ReplacementHoldingItsMarkerIsRefused) {
    UseTags("[q]\nstart=Q\nrstart=[q]\ntab=1\n[b]\nstart=**\nrstart=*|SP*\n");
    Converted c = Convert("a Q b ** c\n");
    EXPECT_EQ(c.ans, "a Q b * * c\n");
    EXPECT_EQ(c.tabs, std::vector<std::uint16_t>{0});
}

TEST_F(Conversion, MarkersMatchWithoutCaseAndWithCodesExpanded) {
    UseTags("[h]\nstart=|EQ|EQ\nend=[/h]\nrstart=|14\nrend=|07\n");
    Converted c = Convert("==Head[/H] and [/h]\n");
    EXPECT_EQ(c.ans, "\x1b[1;33mHead" + G + " and " + G + "\n");
}

TEST_F(Conversion, VerbatimBlocks) {
    UseTags("[bold]\nstart=**\nrstart=|15\n"
            "[pre]\nstart=<pre>\nrstart=|08\nascii=1\n"
            "[endpre]\nend=</pre>\nrend=|07\nascii=2\n"
            "[keep]\nstart=@@\nrstart=|12\nascii=3\n"
            "[footnote]\nstart=((\nend=))\nrstart=[\nrend=]\n");
    Converted c = Convert("**a** <pre> **b**\n**c** @@ |TBx ((note))\n</pre> **d**\n**e**\n");
    const std::string grey = "\x1b[1;30m", red = "\x1b[1;31m";
    EXPECT_EQ(c.ans,
              W + "a" + W + " " + grey + " " + W + "b" + W + "\n"  // bold comes before the opening tag
              "**c** " + red + "   x ((1))\n"  // only tags with ascii replace; tab stops and footnotes go on
              + G + " **d**\n"                 // bold was visited before the block closed
              + W + "e" + W + "\n"
              "\n1) [note]\n");
}

TEST_F(Conversion, VerbatimBlockDoesNotCarryOver) {
    UseTags("[pre]\nstart=<pre>\nrstart=|08\nascii=1\n[bold]\nstart=**\nrstart=|15\n");
    Convert("<pre>\n");
    EXPECT_EQ(Convert("**\n").ans, W + "\n");
}

TEST_F(Conversion, FootnotesAreNumberedAndCollected) {
    UseTags("[FootNote]\nstart=((\nend=))\nrstart=|08\nrend=|07\n");
    Converted c = Convert("a((one))b((two))\nplain\nc((three))\nd((open\n");
    const std::string grey = "\x1b[1;30m";
    EXPECT_EQ(c.ans,
              "a" + grey + "1" + G + "b" + grey + "two" + G + "\n"
              "plain\n"
              "c" + grey + "2" + G + "\n"
              "d" + grey + "3open\n"            // no closing marker: empty note
              "\n1) |08one|07\n2) |08three|07\n3) |08|07\n");
}

TEST_F(Conversion, FootnoteWithEqualMarkersCollectsEmptyText) {
    UseTags("[footnote]\nstart=^^\nend=^^\nrstart=<\nrend=>\n");
    EXPECT_EQ(Convert("x^^note^^\n").ans, "x>1note>\n\n1) <>\n");
}

TEST_F(Conversion, LeftoverFootnoteCollectionIsErased) {
    UseTags("[footnote]\nstart=((\nend=))\n");
    dir.Write("footnotes.txt", "7) from an interrupted run\n");
    EXPECT_EQ(Convert("a\n").ans, "a\n");
    EXPECT_EQ(Convert("a((n))\n").ans, "a((1))\n\n1) n\n");
}

TEST_F(Conversion, LinksAreRecorded) {
    UseTags("[link]\nstart=[[\nend=]]\nrstart=|11\nrend=|07\n");
    Converted c = Convert("see [[docs:a.txt|The A]] now\n"
                          "x\n"
                          "[[b.txt|B]] and [[c.txt|C]]\n"
                          "|07 [[d.txt|D]]\n"
                          "[[e.txt|open\n");
    const std::string cyan = "\x1b[1;36m";
    EXPECT_EQ(c.ans,
              "see " + cyan + "The A" + G + " now\n"
              "x\n" +
              cyan + "B" + G + " and " + cyan + "c.txt|C" + G + "\n"  // only the first link of a line
              "|07 " + cyan + "d.txt|D" + G + "\n"                        // bar before the link
              + cyan + "open\n");
    EXPECT_EQ(c.links, (std::vector<TLink>{{1, "docs:a.txt", "The A"},
                                           {3, "b.txt", "B"},
                                           {4, "", "07 [[d.txt|D"},
                                           {5, "e.txt", ""},
                                           {}}));
}

TEST_F(Conversion, LinkWithoutBar) {
    UseTags("[link]\nstart=<\nend=>\nrstart=(\nrend=)\n");
    Converted c = Convert("go <b.txt> now\nand <open\n");
    EXPECT_EQ(c.ans, "go (b.txt) now\nand (open\n");
    EXPECT_EQ(c.links, (std::vector<TLink>{{1, "b.txt", "<b.txt"}, {2, "", ""}, {}}));
}

TEST_F(Conversion, TabIndexAndLinkListCounts) {
    // The link markers must not occur in the heading's colour sequence.
    UseTags("[h]\nstart=#\nrstart=|15\ntab=1\n[link]\nstart={\nend=}\n");
    Converted c = Convert("#One\ntext {a.txt|A}\n#Two\n");
    EXPECT_EQ(c.tabs, (std::vector<std::uint16_t>{1, 3, 0}));
    EXPECT_EQ(c.links, (std::vector<TLink>{{2, "a.txt", "A"}, {}}));
}

// Entries are kept up to the page image's last line, 5000, and for no line
// after it.
TEST_F(Conversion, EntriesUpToTheLastLineOfThePageImage) {
    UseTags("[h]\nstart=#\nrstart=>\ntab=1\n[link]\nstart={\nend=}\n");
    std::string doc;
    for (int n = 1; n <= 6000; ++n) {
        const std::string target = std::to_string(n) + ".txt";
        doc += n >= 4999 && n <= 5001 ? "#" + std::to_string(n) + " {" + target + "|" + target + "}\n" : "line\n";
    }
    Converted c = Convert(doc);
    EXPECT_EQ(c.tabs, (std::vector<std::uint16_t>{4999, 5000, 0}));
    EXPECT_EQ(c.links, (std::vector<TLink>{{4999, "4999.txt", "4999.txt"}, {5000, "5000.txt", "5000.txt"}, {}}));
}

TEST_F(Conversion, ClearCodeSplitsALineButNotTheNumbering) {
    UseTags("[br]\nstart=<br>\nrstart=|CL\n[h]\nstart=#\nrstart=>\ntab=1\n");
    Converted c = Convert("a<br>b\n#c\n");
    EXPECT_EQ(c.ans, "a\r\nb\n>c\n");
    EXPECT_EQ(c.tabs, (std::vector<std::uint16_t>{2, 0}));
}

TEST_F(Conversion, MarkerLongerThanTheSearchWindowIsNeverFound) {
    // The first tag makes the line longer than any line of the wrapped copy.
    UseTags("[grow]\nstart=#\nrstart=" + std::string(300, 'a') + "\n[t]\nstart=" + std::string(300, 'a') +
            "\nrstart=X\n");
    EXPECT_EQ(Convert("#b\n").ans, std::string(300, 'a') + "b\n");
}

TEST_F(Conversion, TabStops) {
    UseTags("[none]\n");
    const std::pair<std::string, std::string> cases[] = {
        {"|TBx", "   x"},        {"a|TBx", "a  x"},        {"ab|TBx", "ab x"},
        {"abc|TBx", "abcx"},     {"abcd|TBx", "abcd   x"},  {"abcde|TBx", "abcde  x"},
        {"abcdef|TBx", "abcdef x"}, {"abcdefg|TBx", "abcdefgx"}, {"abcdefgh|TBx", "abcdefgh   x"},
        {"|TB|TBx", "   x"},     {"ab|tbx", "ab|tbx"},     {"a|TB" + W + "bc|TBd", "a  " + W + "bc   d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Convert(in + "\n").ans, out + "\n") << in;
}

TEST_F(Conversion, TabStopFarIntoALongLine) {
    std::string head(1100, 'a');  // longer than any line of the wrapped copy: brought in by the tag
    UseTags("[grow]\nstart=#\nrstart=" + head + "\n");
    EXPECT_EQ(Convert("#|TBx\n").ans, head + "   x\n");
}

// Lines longer than 79 bytes come from a replacement, "#" here: the wrapped
// copy has none. The growing tag is the first, so its own tab-stop step sees
// the long line.
std::string GrowTag(std::size_t length) { return "[grow]\nstart=#\nrstart=" + std::string(length, 'a') + "\n"; }

TEST_F(Conversion, TabStopsJoinedByARemovalAndPastColumn1020) {
    UseTags(GrowTag(1021));
    const std::string a1021(1021, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"xx||TBTB", "xx "},
        {"a|T|TBB", "a  "},
        {"||||TB|TB", "|||"},
        {"a#||TBTB", "a" + a1021 + " "},
        {"#|TB|TB", a1021 + "  "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Convert(in + "\n").ans, out + "\n") << in;
}

// The tab stops rewrite the line from its first "|TB", or up to two bytes
// before it, to its end: later tags still find the markers that this made
// or moved.
TEST_F(Conversion, MarkerMadeByTabStopsIsFoundByLaterTags) {
    UseTags("[none]\n[cd]\nstart=cd\nrstart=X\n");
    EXPECT_EQ(Convert("abc|TBd\n").ans, "abX\n");
}

TEST_F(Conversion, MarkerMadeByATabStopThatARemovalJoined) {
    // "xb||TBTBc" becomes "xb|TBc", then "xb c": the line changed before the
    // first "|TB" it held.
    UseTags("[none]\n[one]\nstart=b c\nrstart=X\n[two]\nstart=b  c\nrstart=Y\n");
    EXPECT_EQ(Convert("xb||TBTBc\n").ans, "xX\n");
    EXPECT_EQ(Convert("b|T|TBBc\n").ans, "Y\n");
}

TEST_F(Conversion, MarkerMovedIntoTheSearchWindowByTabStops) {
    // "**" lies across byte 255 until the "|TB" before it goes.
    UseTags(GrowTag(251) + "[bold]\nstart=**\nrstart=B\n");
    EXPECT_EQ(Convert("#|TB**\n").ans, std::string(251, 'a') + "B\n");
}

TEST_F(Conversion, FootnoteMadeByTabStopsFarIntoALongLine) {
    UseTags(GrowTag(1002) + "[footnote]\nstart=((\nend=))\n");
    EXPECT_EQ(Convert("#(|TB(note))\n").ans, std::string(1002, 'a') + "((1))\n\n1) note\n");
}

TEST_F(Conversion, TabMarkerFromAReplacementExpandsAtOnce) {
    UseTags("[item]\nstart=*\nrstart=|TB-\n[later]\n");
    EXPECT_EQ(Convert("a*b\n").ans, "a  -b\n");
}

// The checks before converting leave these for a race: each file that
// cannot be made is a reason, and nothing of the conversion is left.
TEST_F(Conversion, AFileThatCannotBeMadeIsAReasonAndLeavesNothing) {
    UseTags("[FOOTNOTE]\nstart=((\nend=))\nrstart=|11\nrend=|07\n");
    const struct {
        const char* name;
        const char* blocked;  // made a directory, which is never erased
        std::string reason;   // "@" stands for the scratch directory
    } cases[] = {
        {"the converted file", "doc.txt.ans", "its converted file @doc.txt.ans cannot be created: Is a directory"},
        {"the word-wrapped copy", "tmp.txt", "the working file @tmp.txt cannot be created: Is a directory"},
        {"the footnote collection", "footnotes.txt",
         "the working file @footnotes.txt cannot be created: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("doc.txt", "text((a note))\n");
        ASSERT_EQ(mkdir(dir.File(c.blocked).c_str(), 0755), 0);
        std::vector<std::uint16_t> tabs{0};
        std::vector<TLink> links{TLink{}};
        std::string reason = c.reason;
        reason.replace(reason.find('@'), 1, dir.File(""));
        EXPECT_EQ(MakeFile(dir.File("doc.txt"), tabs, links), reason);
        for (const char* name : {"doc.txt.ans", "tmp.txt", "footnotes.txt"}) {
            if (name != std::string(c.blocked)) {
                EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
            }
        }
        ASSERT_EQ(rmdir(dir.File(c.blocked).c_str()), 0);
    }
}

// Whatever a name held before, the conversion writes a new file of its own
// there, which no other user may read: a link planted at a working file's
// name or a hard link at the converted name leads nowhere, and an umask of 0
// widens nothing.
TEST_F(Conversion, EachFileIsMadeAfreshWithModeSixHundred) {
    UseTags("[FOOTNOTE]\nstart=((\nend=))\n");
    TempDir outside;
    outside.Write("victim", "Keep me\n");
    dir.Write("doc.txt", "text((a note))\n");
    std::filesystem::create_symlink(outside.File("victim"), dir.File("tmp.txt"));
    std::filesystem::create_symlink(outside.File("victim"), dir.File("footnotes.txt"));
    std::filesystem::create_hard_link(outside.File("victim"), dir.File("doc.txt.ans"));
    const mode_t before = umask(0);
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
    int fd = -1;
    const std::string reason = MakeFile(dir.File("doc.txt"), tabs, links, &fd);
    umask(before);
    EXPECT_EQ(reason, "");
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    std::string read(64, '\0');
    const ssize_t n = ::read(fd, read.data(), read.size());
    read.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    close(fd);
    EXPECT_EQ(read, "text((1))\n\n1) a note\n");
    EXPECT_EQ(dir.Read("doc.txt.ans"), read);
    EXPECT_EQ(outside.Read("victim"), "Keep me\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("tmp.txt"))));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("footnotes.txt"))));
}

TEST(WordWrap, BreaksAfterTheLastBlankBefore80) {
    TempDir dir;
    StartDir = dir.Path();
    const std::string a40(39, 'a'), b40(40, 'b'), x79(79, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {x79, x79 + "\n"},
        {a40 + " " + b40, a40 + " \n" + b40 + "\n"},
        {std::string(50, 'p') + " " + std::string(50, 'q') + " " + std::string(50, 'r'),
         std::string(50, 'p') + " \n" + std::string(50, 'q') + " \n" + std::string(50, 'r') + "\n"},
        {"", "\n"},
    };
    for (const auto& [in, out] : cases) {
        dir.Write("in.txt", in + "\n");
        WordWrapFile(dir.File("in.txt"));
        EXPECT_EQ(dir.Read("tmp.txt"), out) << in;
    }
}

// With no blank in positions 2 to 79, a piece of whole units (a pipe code,
// an escape sequence, a byte) of at most 79 bytes is cut off, and the rest is
// wrapped again.
TEST(WordWrap, CutsALineWithoutABreakPointIntoPieces) {
    TempDir dir;
    StartDir = dir.Path();
    const auto a = [](std::size_t n) { return std::string(n, 'a'); };
    const std::string b20(20, 'b'), digits(100, '7');
    const std::pair<std::string, std::string> cases[] = {
        {a(90), a(79) + "\n" + a(11) + "\n"},
        {a(200), a(79) + "\n" + a(79) + "\n" + a(42) + "\n"},
        {a(79) + " d", a(79) + "\n d\n"},                               // blank at 80: no break point
        {" " + a(90), " " + a(78) + "\n" + a(12) + "\n"},               // blank at 1: no break point
        {a(76) + "|15" + b20, a(76) + "|15\n" + b20 + "\n"},            // the code ends at byte 79
        {a(77) + "|15" + b20, a(77) + "\n|15" + b20 + "\n"},            // and here at byte 80
        {a(78) + "||x" + b20, a(78) + "\n||x" + b20 + "\n"},            // "|" as byte 79 takes "|x"
        {a(78) + "|1", a(78) + "\n|1\n"},                                // cut short by the line end
        {a(72) + W + b20, a(72) + W + "\n" + b20 + "\n"},
        {a(73) + W + b20, a(73) + "\n" + W + b20 + "\n"},               // its final byte at 80
        {a(75) + "\x1b[?25h", a(75) + "\n\x1b[?25h\n"},
        {a(76) + "\x1b[1#" + b20, a(76) + "\x1b[1\n#" + b20 + "\n"},   // "#" is no final byte
        {a(78) + "\x1bx" + b20, a(78) + "\x1b\nx" + b20 + "\n"},       // ESC without "[" is one byte
        {"\x1b[" + digits + "m", "\x1b[" + digits.substr(0, 77) + "\n" + digits.substr(77) + "m\n"},
        {"w " + a(100), "w \n" + a(79) + "\n" + a(21) + "\n"},  // a blank first, then a piece
        {a(90) + " " + a(70) + " " + b20,
         a(79) + "\n" + a(11) + " \n" + a(70) + " \n" + b20 + "\n"},  // the rest breaks at blanks
    };
    for (const auto& [in, out] : cases) {
        dir.Write("in.txt", in + "\n");
        WordWrapFile(dir.File("in.txt"));
        EXPECT_EQ(dir.Read("tmp.txt"), out) << in;
    }
}

// A line longer than the reading buffer (64 KiB) is read in pieces, and
// what a piece leaves unwritten goes on with the next: the copy is the wrap
// of the whole line. Its words and pipe codes lie at every place of the
// first piece's end, after a prefix of 0 to 7 bytes.
TEST(WordWrap, ALineLongerThanTheReadingBufferWrapsAsAWhole) {
    TempDir dir;
    StartDir = dir.Path();
    const std::string unit = "ab|15cd ";  // nine of them fill a line: the next blank would be byte 80
    for (std::size_t prefix = 0; prefix < unit.size(); ++prefix) {
        std::string line(prefix, 'x'), expected = line;
        for (int n = 1; n <= 9000; ++n) {
            line += unit;
            expected += unit;
            if (n % 9 == 0) expected += "\n";
        }
        ASSERT_GT(line.size(), 64u * 1024 + 80);
        dir.Write("in.txt", line + "\n");
        WordWrapFile(dir.File("in.txt"));
        EXPECT_EQ(dir.Read("tmp.txt"), expected) << "prefix " << prefix;
    }
}

TEST(WordWrap, MissingDocumentStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir dir;
    StartDir = dir.Path();
    EXPECT_EXIT(WordWrapFile(dir.File("none.txt")), [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) != 0; }, "");
}

TEST(ReplaceTag, ReplacesInTheFirst255Bytes) {
    struct Case {
        std::string line, old, with, out;
        bool replaced;
    };
    const std::string pad(250, '.');
    const Case cases[] = {
        {"a Tag TAG tag", "tag", "x", "a x x x", true},
        {"aXa", "a", "ab", "aXa", false},      // the replacement holds the marker
        {"aXa", "A", "bAb", "aXa", false},     // also without regard to case
        {"abc", "", "x", "abc", false},
        {"abc", "d", "x", "abc", false},
        {"aab", "ab", "b", "b", true},         // the search restarts at the line's start
        {"pizza", "ZZ", "tt", "pitta", true},  // every letter folds, "z" too
        {pad + "xyz..." + "xy", "xy", "Q", pad + "Qz..." + "xy", true},  // second one beyond 255
        {pad + "..abc+", "c+", "D", pad + "..abc+", false},             // straddles byte 255
        {std::string(300, 'k') + "m", "k", "KK", std::string(300, 'k') + "m", false},
        {"aa" + std::string(260, '-'), "a", "bbbbbbbb", "bbbbbbbbbbbbbbbb" + std::string(260, '-'), true},
        // A marker is found only when all of it lies in the first 255 bytes.
        {std::string(255, 'a') + std::string(50, 'b'), std::string(300, 'a'), "X",
         std::string(255, 'a') + std::string(50, 'b'), false},
        {std::string(256, 'a'), std::string(256, 'A'), "X", std::string(256, 'a'), false},
        {std::string(256, 'a'), std::string(255, 'A'), "X", "Xa", true},
        {"c" + std::string(255, 'a'), std::string(255, 'a'), "X", "c" + std::string(255, 'a'), false},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(ReplaceTag(line, c.old, c.with), c.replaced) << c.line;
        EXPECT_EQ(line, c.out) << c.line;
    }
}

TEST(AppendText, CreatesThenAppendsAndReportsFailure) {
    TempDir dir;
    EXPECT_TRUE(AppendText(dir.File("n.txt"), "one"));
    EXPECT_TRUE(AppendText(dir.File("n.txt"), ""));
    EXPECT_TRUE(AppendText(dir.File("n.txt"), "two"));
    EXPECT_EQ(dir.Read("n.txt"), "one\n\ntwo\n");
    ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
    EXPECT_FALSE(AppendText(dir.File("d"), "x"));
    EXPECT_FALSE(AppendText(dir.File("missing/n.txt"), "x"));
}

TEST(ReplaceInFile, ReplacesAndCutsEveryLine) {
    TempDir dir;
    dir.Write("in.txt", "a:B:c\rX\r\n" + std::string(300, 'y') + ":\n");
    ReplaceInFile(dir.File("in.txt"), dir.File("out.txt"), "b", "/");
    EXPECT_EQ(dir.Read("out.txt"), "a:/:c\nX\n" + std::string(255, 'y') + "\n");
}

}  // namespace
