// The conversion compared with the plain reference conversion on random tag
// tables and documents: the converted file (footnote block included), the
// tab index and the link list must be the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/reference_convert.h"
#include "app/settings.h"
#include "app/tags.h"
#include "support/tempdir.h"

void PrintTo(const TLink& l, std::ostream* os) { *os << "{" << l.Pos << ", \"" << l.Link << "\", \"" << l.Name << "\"}"; }

namespace {

class Random {
public:
    explicit Random(unsigned seed) : rng_(seed) {}
    std::size_t Below(std::size_t n) { return n ? rng_() % n : 0; }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

private:
    std::mt19937 rng_;
};

// Pieces that markers, replacements and documents are made of: few enough
// that they meet often, with the bytes the conversion treats specially.
const char* const kPieces[] = {"a", "A", "b", "<", ">", "/", "(", ")", "[", "]", "|", "*",
                               "T", "t", "B", "x", " ", "((", "))", "[[", "]]", "<b>", "</b>", "|TB"};
const char* const kCodes[] = {"|15", "|07", "|CL", "|SP", "|EQ", "|sp", "|TB", "|23", "|99", "|1"};

std::string Pieces(Random& r, std::size_t count, bool codes) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += codes && r.Chance(20) ? r.Pick(kCodes) : r.Pick(kPieces);
    return s;
}

std::string MarkerText(Random& r) {
    if (r.Chance(10)) return "";
    if (r.Chance(3)) return std::string(253 + r.Below(5), 'a');  // around what the search sees
    return Pieces(r, 1 + r.Below(3), true);
}

std::string Replacement(Random& r, const std::string& marker) {
    if (r.Chance(15)) return "";
    if (r.Chance(5)) return "x" + marker;  // refused: holds its own marker
    return Pieces(r, r.Below(4), true);
}

TTag RandomTag(Random& r) {
    static const char* const titles[] = {"PLAIN", "OTHER", "FOOTNOTE", "LINK"};
    static const char* const aligns[] = {"", "", "", "", "RIGHT", "left", "Center", "odd"};
    static const std::uint8_t asciis[] = {0, 0, 0, 1, 2, 3};
    TTag t;
    t.Title = r.Pick(titles);
    t.Start = MarkerText(r);
    t.Ends = r.Chance(20) ? t.Start : MarkerText(r);
    t.Rep_Start = Replacement(r, t.Start);
    t.Rep_End = Replacement(r, t.Ends);
    t.Align = r.Pick(aligns);
    t.Tab = r.Chance(30);
    t.Ascii = r.Pick(asciis);
    return t;
}

// Pieces of documents thick with tab stops: runs of "|", near misses, and
// removals that join bytes into a new "|TB".
const char* const kTabPieces[] = {"|", "|", "|TB", "|TB", "|T", "TB", "T", "B", "||", "x", "a", "*", "((", "))"};

std::string TabStopPieces(Random& r, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += r.Pick(kTabPieces);
    return s;
}

std::string RandomDocument(Random& r, bool tabStops = false) {
    static const char* const ends[] = {"\n", "\n", "\r\n", "\r"};
    std::string doc;
    const std::size_t lines = r.Below(12);
    for (std::size_t n = 0; n < lines; ++n) {
        std::string line;
        if (tabStops) {
            // Unbreakable lines, some reaching past byte 1020.
            line = std::string(r.Chance(20) ? 1000 + r.Below(30) : r.Below(260), 'a') + TabStopPieces(r, r.Below(60));
        } else if (r.Chance(15)) {
            // Long lines: markers near byte 255, unbreakable and wrapped ones.
            line = std::string(230 + r.Below(30), r.Chance(50) ? 'a' : ' ') + Pieces(r, 2 + r.Below(12), false);
        } else if (r.Chance(10)) {
            // Long words of codes and escape sequences, cut into pieces.
            static const char* const units[] = {"a", "|", "|15", "\x1b", "\x1b[", "\x1b[1;37m", "\x1b[?25h",
                                                 "7", ";", "#", "m", "[[", "]]", " "};
            for (std::size_t i = 100 + r.Below(200); i > 0; --i) line += r.Pick(units);
        } else {
            line = Pieces(r, r.Below(40), false);
        }
        if (r.Chance(5)) line += '\x1a';
        doc += line;
        if (n + 1 < lines || r.Chance(70)) doc += r.Pick(ends);
    }
    return doc;
}

struct Result {
    std::string ans;
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
};

void CompareOnRandomTablesAndDocuments(unsigned seed, int rounds, bool tabStops) {
    TempDir dir;
    StartDir = dir.Path();
    const std::string doc = dir.File("doc.txt");
    Random r(seed);
    for (int round = 0; round < rounds; ++round) {
        Tags.clear();
        const std::size_t tagCount = r.Below(9);
        for (std::size_t i = 0; i < tagCount; ++i) Tags.push_back(RandomTag(r));
        const std::string text = RandomDocument(r, tabStops);
        dir.Write("doc.txt", text);

        Result fast, plain;
        MakeFile(doc, fast.tabs, fast.links);
        fast.ans = dir.Read("doc.txt.ans");
        reference::ReferenceMakeFile(doc, plain.tabs, plain.links);
        plain.ans = dir.Read("doc.txt.ans");

        ASSERT_EQ(fast.ans, plain.ans) << "round " << round;
        ASSERT_EQ(fast.tabs, plain.tabs) << "round " << round;
        ASSERT_EQ(fast.links, plain.links) << "round " << round;
        ASSERT_FALSE(std::filesystem::exists(dir.File("tmp.txt")));
        ASSERT_FALSE(std::filesystem::exists(dir.File("footnotes.txt")));
    }
}

TEST(ConversionAgainstReference, RandomTablesAndDocuments) { CompareOnRandomTablesAndDocuments(20261216, 1500, false); }

TEST(ConversionAgainstReference, RandomTablesAndDocumentsThickWithTabStops) {
    CompareOnRandomTablesAndDocuments(20240611, 1000, true);
}

// Lines longer than the reading buffer (64 KiB), which the wrap takes in
// pieces: the word-wrapped copy is the one that the whole line gives. Blanks
// are rare in some lines and thick in others, so that pieces end at every
// kind of place: inside a run without a break point, a pipe code, an escape
// sequence, a CR LF.
TEST(ConversionAgainstReference, WrapOfLinesLongerThanTheReadingBuffer) {
    TempDir dir;
    StartDir = dir.Path();
    static const char* const units[] = {"a", "b", "|", "|15", "\x1b", "\x1b[", "\x1b[1;37m", "7", ";", "m", "\r"};
    static const char* const ends[] = {"\n", "\r\n", "\r"};
    static const unsigned blankPercents[] = {0, 1, 2, 30};
    Random r(20250301);
    for (int round = 0; round < 12; ++round) {
        std::string doc;
        for (std::size_t lines = 1 + r.Below(3); lines > 0; --lines) {
            const unsigned blanks = r.Pick(blankPercents);
            const std::size_t size = 60000 + r.Below(150000);
            std::string line;
            while (line.size() < size) line += r.Chance(blanks) ? " " : r.Pick(units);
            if (r.Chance(30)) line += std::string(79 + r.Below(3), 'z');  // a last piece near the wrap width
            doc += line + r.Pick(ends);
        }
        dir.Write("doc.txt", doc);
        WordWrapFile(dir.File("doc.txt"));
        const std::string wrapped = dir.Read("tmp.txt");
        reference::ReferenceWordWrapFile(dir.File("doc.txt"));
        ASSERT_EQ(wrapped, dir.Read("tmp.txt")) << "round " << round;
    }
}

}  // namespace
