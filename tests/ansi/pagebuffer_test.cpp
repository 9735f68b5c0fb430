// The page image's interpreter, fed bytes: line counting, cursor sequences,
// colours, pipe codes, the 5000-line limit and the line operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include "ansi/xwikiviewer.h"

namespace {

// Exposes the parameter reader, which is otherwise internal.
class Probe : public TMsgBaseAnsi {
public:
    using TMsgBaseAnsi::ParseNumber;

    // The interpreter taken literally, one byte at a time through the
    // character steps, with none of ProcessBuf's runs: the reference for it.
    bool FeedBytesOneByOne(std::string_view bytes) {
        for (char c : bytes) {
            const auto b = static_cast<std::uint8_t>(c);
            CountCurrentLine();
            if (b == 10) {
                if (CurY == MaxImageLines) {
                    GotAnsi = false;
                    return true;
                }
                ++CurY;
                CurX = 1;
            } else if (b == 13) {
                CurX = 1;
            } else if (b == 26) {
                return true;
            } else {
                ProcessChar(b);
            }
        }
        return false;
    }
};

std::unique_ptr<TMsgBaseAnsi> NewImage() { return std::make_unique<TMsgBaseAnsi>(nullptr, false); }

// Whether two images hold the same lines in use, cell for cell. Lines past
// the count are never shown or read, and the image makes its memory ready
// only as far as its stream reached, so the rest may hold anything.
testing::AssertionResult SameLinesInUse(const TMsgBaseAnsi& a, const TMsgBaseAnsi& b) {
    if (a.Lines != b.Lines) return testing::AssertionFailure() << "Lines " << a.Lines << " and " << b.Lines;
    for (std::uint32_t line = 1; line <= a.Lines; ++line) {
        if (std::memcmp(&a.Data[line], &b.Data[line], sizeof(RecMessageLine)) != 0)
            return testing::AssertionFailure() << "line " << line << " differs";
    }
    return testing::AssertionSuccess();
}

bool Feed(TMsgBaseAnsi& img, std::string_view bytes) {
    return img.ProcessBuf(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint16_t>(bytes.size()));
}

std::string Text(const TMsgBaseAnsi& img, std::uint16_t line) { return img.GetLineText(line).str(); }

// The 80 bytes of a line: the text followed by never-written cells.
std::string Row(std::string_view text) {
    std::string r(text);
    r.resize(80, '\0');
    return r;
}

std::string Lf(int n) { return std::string(static_cast<std::size_t>(n), '\n'); }

}  // namespace

TEST(PageImageCreate, StartsEmptyAndClearKeepsSavedPosition) {
    int owner = 0;
    auto img = std::make_unique<TMsgBaseAnsi>(&owner, true);
    EXPECT_EQ(img->Owner, &owner);
    EXPECT_EQ(img->Lines, 1);
    EXPECT_EQ(img->CurX, 1);
    EXPECT_EQ(img->CurY, 1);
    EXPECT_EQ(img->Attr, 7);
    EXPECT_EQ(img->SavedX, 0);
    EXPECT_EQ(img->SavedY, 0);

    Feed(*img, "\x1b[1;33mab\ncd\x1b[s|0");
    ASSERT_TRUE(img->GotPipe);
    img->Clear();
    EXPECT_EQ(img->Lines, 1);
    EXPECT_EQ(img->CurX, 1);
    EXPECT_EQ(img->CurY, 1);
    EXPECT_EQ(img->Attr, 7);
    EXPECT_EQ(img->Escape, 0);
    EXPECT_TRUE(img->Code.Empty());
    EXPECT_FALSE(img->GotPipe);
    EXPECT_FALSE(img->GotAnsi);
    EXPECT_TRUE(img->PipeCode.Empty());
    EXPECT_EQ(img->SavedX, 3);  // kept from ESC[s
    EXPECT_EQ(img->SavedY, 2);
    EXPECT_EQ(Text(*img, 1), Row(""));
    EXPECT_EQ(img->Data[2][1].Ch, 0);
    EXPECT_EQ(img->Data[2][1].Attr, 0);
}

struct LinesCase {
    const char* name;
    std::string input;
    std::uint16_t lines, curY, curX;
};

class LinesRule : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesRule, CountsLinesAsBytesArrive) {
    const LinesCase& c = GetParam();
    auto img = NewImage();
    EXPECT_FALSE(Feed(*img, c.input));
    EXPECT_EQ(img->Lines, c.lines);
    EXPECT_EQ(img->CurY, c.curY);
    EXPECT_EQ(img->CurX, c.curX);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinesRule,
    ::testing::Values(
        LinesCase{"Empty", "", 1, 1, 1},
        LinesCase{"TextLfText", "abc\ndef", 2, 2, 4},
        LinesCase{"TrailingLf", "abc\n", 1, 2, 1},
        LinesCase{"TwoTrailingLfs", "abc\n\n", 2, 3, 1},
        LinesCase{"CrDoesNotAdvance", "abc\r", 1, 1, 1},
        LinesCase{"Exactly80", std::string(80, 'x'), 1, 2, 1},
        LinesCase{"Exactly80ThenByte", std::string(80, 'x') + "\r", 2, 2, 1},
        LinesCase{"CursorDownCountsOnNextByte", "\x1b[9B", 1, 10, 1},
        LinesCase{"CursorDownThenByte", "\x1b[9Bz", 10, 10, 2},
        LinesCase{"MovingUpNeverLowers", "\n\n\n\nx\x1b[H", 5, 1, 1},
        LinesCase{"EraseLineDoesNotGrow", "\x1b[K", 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageImageStop, EndOfFileMarkStopsAndCountsItsLine) {
    auto img = NewImage();
    EXPECT_TRUE(Feed(*img, "ab\n\x1a" "cd"));
    EXPECT_EQ(img->Lines, 2);
    EXPECT_EQ(Text(*img, 1), Row("ab"));
    EXPECT_EQ(img->Data[2][1].Ch, 0);  // "cd" never looked at
    EXPECT_EQ(img->CurX, 1);
}

TEST(PageImageStop, LineFeedOnLastLineStops) {
    auto img = NewImage();
    EXPECT_FALSE(Feed(*img, "\x1b[" "A"));  // GotAnsi set
    EXPECT_TRUE(img->GotAnsi);
    EXPECT_FALSE(Feed(*img, Lf(4999) + "last"));
    EXPECT_EQ(img->CurY, 5000);
    EXPECT_EQ(img->Lines, 5000);
    EXPECT_TRUE(Feed(*img, "\nmore"));
    EXPECT_FALSE(img->GotAnsi);
    EXPECT_EQ(img->Lines, 5000);
    EXPECT_EQ(img->CurY, 5000);
    EXPECT_EQ(Text(*img, 5000), Row("last"));
    // Nothing stops a caller from going on: bytes still land on line 5000.
    EXPECT_FALSE(Feed(*img, "\r!"));
    EXPECT_EQ(Text(*img, 5000), Row("!ast"));
    EXPECT_TRUE(Feed(*img, "\n"));
}

TEST(PageImageStop, LineFeedBeforeLastLineCountsWhenNextByteArrives) {
    auto img = NewImage();
    EXPECT_FALSE(Feed(*img, Lf(4999)));
    EXPECT_EQ(img->Lines, 4999);
    EXPECT_TRUE(Feed(*img, "\n"));
    EXPECT_EQ(img->Lines, 5000);
}

TEST(PageImageStop, TextPastLastColumnOfLastLineReplacesLastCell) {
    auto img = NewImage();
    Feed(*img, Lf(4999) + std::string(79, 'a') + "bcd");
    EXPECT_EQ(img->CurY, 5000);
    EXPECT_EQ(img->CurX, 80);
    EXPECT_EQ(Text(*img, 5000), std::string(79, 'a') + "d");
    // Erase to end of line on the last cell stays there too.
    Feed(*img, "\x1b[K");
    EXPECT_EQ(img->Data[5000][80].Ch, ' ');
    EXPECT_EQ(img->CurX, 80);
    EXPECT_EQ(img->CurY, 5000);
}

TEST(PageImageStop, ZeroLengthTakesNothing) {
    auto img = NewImage();
    EXPECT_FALSE(img->ProcessBuf(nullptr, 0));
    EXPECT_EQ(img->Lines, 1);
}

// The same stream cut into two blocks at every point gives the same image:
// escape sequences, pipe codes and the line count carry across blocks.
TEST(PageImageBlocks, AnySplitGivesTheSameImage) {
    const std::string stream =
        "A\x1b[1;31mred|04x\x1b[5;10Hat\x1b[s\n|1\n7z\x1b[u\x1b[2K\x1b[44;5m\t!\x1b(q|ab\r\n";
    auto whole = NewImage();
    Feed(*whole, stream);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        auto split = NewImage();
        Feed(*split, std::string_view(stream).substr(0, cut));
        Feed(*split, std::string_view(stream).substr(cut));
        SCOPED_TRACE(cut);
        EXPECT_TRUE(SameLinesInUse(*split, *whole));
        EXPECT_EQ(split->CurX, whole->CurX);
        EXPECT_EQ(split->CurY, whole->CurY);
        EXPECT_EQ(split->Attr, whole->Attr);
        EXPECT_EQ(split->SavedX, whole->SavedX);
        EXPECT_EQ(split->SavedY, whole->SavedY);
    }
}

// Runs of text are taken a line at a time: fed a byte per block, the same
// stream gives the same image, position and line count, on every line up to
// the last one of the image (where column 80 keeps being replaced).
TEST(PageImageBlocks, TextRunsGiveWhatBytesOneByOneGive) {
    std::mt19937 rng(7);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string stream;
    for (int line = 0; line < 5003; ++line) {
        const int length = line % 97 == 0 ? 250 : pick(170);  // some wrap over several lines
        for (int i = 0; i < length; ++i) {
            switch (pick(40)) {
                case 0: stream += "\x1b[" + std::to_string(31 + pick(7)) + "m"; break;
                case 1: stream += "|1" + std::to_string(pick(10)); break;
                case 2: stream += "\x1b[" + std::to_string(1 + pick(79)) + "G\x1b[3C"; break;
                case 3: stream += '\t'; break;
                case 4: stream += '\r'; break;
                default: stream += static_cast<char>(32 + pick(224)); break;
            }
        }
        stream += line % 11 == 0 ? "\n\n" : "\n";
    }
    stream += std::string(200, 'z');  // past the image: only its last line fills
    auto whole = NewImage();
    auto single = NewImage();
    bool wholeStopped = false, singleStopped = false;
    for (std::size_t at = 0; at < stream.size() && !wholeStopped; at += 4096)
        wholeStopped = Feed(*whole, std::string_view(stream).substr(at, 4096));
    for (std::size_t at = 0; at < stream.size() && !singleStopped; ++at)
        singleStopped = Feed(*single, std::string_view(stream).substr(at, 1));
    EXPECT_EQ(wholeStopped, singleStopped);
    EXPECT_TRUE(SameLinesInUse(*single, *whole));
    EXPECT_EQ(single->Lines, whole->Lines);
    EXPECT_EQ(single->CurX, whole->CurX);
    EXPECT_EQ(single->CurY, whole->CurY);
    EXPECT_EQ(single->Attr, whole->Attr);

    // The end of the image by text alone, with no line feed to stop it.
    auto last = NewImage();
    const std::string tail = "\x1b[250B\x1b[250B" + std::string(80 * 20, 'a');
    for (int i = 0; i < 20; ++i) Feed(*last, tail);
    auto lastSingle = NewImage();
    for (int i = 0; i < 20; ++i)
        for (char c : tail) Feed(*lastSingle, std::string_view(&c, 1));
    EXPECT_TRUE(SameLinesInUse(*lastSingle, *last));
    EXPECT_EQ(last->CurY, MaxImageLines);
    EXPECT_EQ(last->CurX, 80);
    EXPECT_EQ(lastSingle->CurY, last->CurY);
    EXPECT_EQ(lastSingle->CurX, last->CurX);
    EXPECT_EQ(lastSingle->Lines, last->Lines);
}

// Random streams of text, sequences (long, cut by line controls, unknown),
// pipe codes and arbitrary bytes, fed in blocks of 4096 and of random sizes,
// leave the image and every parser field as the literal reference does.
TEST(PageImageBlocks, RandomStreamsMatchTheByteByByteReference) {
    std::mt19937 rng(21);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char parameters[] = "0123456789;?";
    const std::string finals = "ABCDHfKmsuJhG|\x1b";
    for (int round = 0; round < 12; ++round) {
        std::string stream;
        const int pieces = round < 4 ? 3000 : 30000;
        // Byte 26 ends a stream early: most streams run into the image's end.
        const bool stopsEarly = round % 3 == 0;
        for (int i = 0; i < pieces; ++i) {
            switch (pick(12)) {
                case 0:
                case 1: {
                    stream += "\x1b[";
                    const int length = pick(20) == 0 ? 250 + pick(30) : pick(8);
                    for (int k = 0; k < length; ++k) stream += parameters[pick(12)];
                    if (pick(6) == 0) stream += "\n\r\x1a"[pick(stopsEarly ? 3 : 2)];
                    stream += finals[static_cast<std::size_t>(pick(static_cast<int>(finals.size())))];
                    break;
                }
                case 2: stream += "\x1b" + std::string(1, static_cast<char>(pick(256))); break;
                case 3: stream += "|" + std::to_string(pick(30)); break;
                case 4: {
                    const int b = pick(256);
                    stream += static_cast<char>(b == 26 && !stopsEarly ? 'x' : b);
                    break;
                }
                case 5: stream += "\t\n\r\x0c|"[pick(5)]; break;
                default: stream += std::string(static_cast<std::size_t>(1 + pick(90)), static_cast<char>(32 + pick(95)));
            }
        }
        auto fast = std::make_unique<Probe>();
        auto reference = std::make_unique<Probe>();
        const bool referenceStopped = reference->FeedBytesOneByOne(stream);
        bool fastStopped = false;
        for (std::size_t at = 0; at < stream.size() && !fastStopped;) {
            const std::size_t block = round % 2 == 0 ? 4096 : 1 + static_cast<std::size_t>(pick(300));
            fastStopped = Feed(*fast, std::string_view(stream).substr(at, block));
            at += block;
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(fastStopped, referenceStopped);
        EXPECT_TRUE(SameLinesInUse(*fast, *reference));
        EXPECT_EQ(fast->Lines, reference->Lines);
        EXPECT_EQ(fast->CurX, reference->CurX);
        EXPECT_EQ(fast->CurY, reference->CurY);
        EXPECT_EQ(fast->Attr, reference->Attr);
        EXPECT_EQ(fast->SavedX, reference->SavedX);
        EXPECT_EQ(fast->SavedY, reference->SavedY);
        EXPECT_EQ(fast->Escape, reference->Escape);
        EXPECT_EQ(fast->Code.str(), reference->Code.str());
        EXPECT_EQ(fast->GotAnsi, reference->GotAnsi);
        EXPECT_EQ(fast->GotPipe, reference->GotPipe);
        EXPECT_EQ(fast->PipeCode.str(), reference->PipeCode.str());
    }
}

// The image placed for a long document (on a huge-page boundary) takes a
// stream to the last line exactly as the plain one does, every line zero
// where the stream left it so.
TEST(PageImageCreate, ImageForALongDocumentMatchesThePlainOne) {
    std::unique_ptr<TMsgBaseAnsi> placed(new (TMsgBaseAnsi::kLongDocument) TMsgBaseAnsi(nullptr, false));
    auto plain = NewImage();
    std::string stream;
    for (int i = 1; i <= 5100; ++i) stream += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\n";
    for (std::size_t at = 0; at < stream.size(); at += 4096) {
        const std::string_view block = std::string_view(stream).substr(at, 4096);
        EXPECT_EQ(Feed(*placed, block), Feed(*plain, block));
    }
    EXPECT_EQ(placed->Lines, plain->Lines);
    EXPECT_EQ(placed->Lines, MaxImageLines);
    EXPECT_EQ(std::memcmp(&placed->Data, &plain->Data, sizeof plain->Data), 0);
}

// Clear leaves no written cell behind, wherever it was written, and an
// object made in memory that was not zero shows a zero image too: on every
// line that the stream reaches, counted or written, and on a line given a
// colour.
TEST(PageImageCreate, ClearZeroesEveryWrittenCell) {
    static const AnsiImage zero{};
    auto img = NewImage();
    EXPECT_EQ(std::memcmp(&img->Data[1], &zero[1], sizeof zero[1]), 0);
    // Every line made ready once, so that the whole image can be compared:
    // lines never reached hold whatever the memory held.
    Feed(*img, std::string(5000, '\n'));
    img->Clear();
    EXPECT_EQ(std::memcmp(&img->Data, &zero, sizeof zero), 0);
    // A pipe code wrapping onto the line below the last counted one, erased
    // line ends, a colour beyond Lines, text on the image's last line.
    Feed(*img, std::string(79, 'x') + "|ab\x1b[K\n\n" + "\x1b[250B\x1b[250B\x1b[250Bq\x1b[K");
    img->SetLineColor(9, 4999);
    img->RemoveLine(1);
    img->Clear();
    EXPECT_EQ(std::memcmp(&img->Data, &zero, sizeof zero), 0);
    Feed(*img, std::string(5000, '\n') + "tail");  // every line, then Clear again
    img->Clear();
    EXPECT_EQ(std::memcmp(&img->Data, &zero, sizeof zero), 0);
    Feed(*img, "one\ntwo\nthree");  // lines left beyond the count by RemoveLine
    img->RemoveLine(3);
    img->RemoveLine(2);
    img->Clear();
    EXPECT_EQ(std::memcmp(&img->Data, &zero, sizeof zero), 0);

    auto* raw = static_cast<unsigned char*>(::operator new(sizeof(TMsgBaseAnsi)));
    std::memset(raw, 0xA5, sizeof(TMsgBaseAnsi));
    auto* placed = ::new (raw) TMsgBaseAnsi(nullptr, false);
    EXPECT_EQ(placed->Lines, 1);
    EXPECT_EQ(std::memcmp(&placed->Data[1], &zero[1], sizeof zero[1]), 0);
    placed->SetLineColor(0, 4000);
    EXPECT_EQ(std::memcmp(&placed->Data[4000], &zero[4000], sizeof zero[4000]), 0);
    Feed(*placed, "\x1b[250B\x1b[250B\x1b[250Bx" + std::string(4000, '\n') + "y");
    ASSERT_EQ(placed->Lines, 4751);
    EXPECT_EQ(placed->Data[751][1].Ch, 'x');
    EXPECT_EQ(placed->Data[4751][1].Ch, 'y');
    placed->Data[751][1] = RecMessageCell{0, 0};
    placed->Data[4751][1] = RecMessageCell{0, 0};
    EXPECT_EQ(std::memcmp(&placed->Data, &zero, 4751 * sizeof zero[1]), 0);
    placed->~TMsgBaseAnsi();
    ::operator delete(raw);
}

struct MoveCase {
    const char* name;
    std::string input;
    std::uint16_t curY;
    std::uint8_t curX;
};

class CursorMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, EndsAtPosition) {
    const MoveCase& c = GetParam();
    auto img = NewImage();
    Feed(*img, c.input);
    EXPECT_EQ(img->CurY, c.curY);
    EXPECT_EQ(img->CurX, c.curX);
    EXPECT_EQ(img->Escape, 0);
    EXPECT_TRUE(img->Code.Empty());
}

// "\x1b[20;79H" and the like set up a start position for the move under test.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorMoves,
    ::testing::Values(
        MoveCase{"Home", "\x1b[5;10H\x1b[H", 1, 1},
        MoveCase{"LineAndColumn", "\x1b[5;10H", 5, 10},
        MoveCase{"LowerF", "\x1b[7;3f", 7, 3},
        MoveCase{"OnlyLine", "\x1b[9H", 9, 1},
        MoveCase{"OnlyColumn", "\x1b[;9H", 1, 9},
        MoveCase{"LineCutTo8Bits", "\x1b[300;1H", 44, 1},
        MoveCase{"Line256CountsAs1", "\x1b[256;5H", 1, 5},
        MoveCase{"ColumnCutTo8BitsThenClamped", "\x1b[1;337H", 1, 80},
        MoveCase{"ColumnClamped", "\x1b[1;200H", 1, 80},
        MoveCase{"UpOne", "\x1b[10;5H\x1b[A", 9, 5},
        MoveCase{"UpMany", "\x1b[10;5H\x1b[4A", 6, 5},
        MoveCase{"UpStopsAtTop", "\x1b[10;5H\x1b[2000000000A", 1, 5},
        MoveCase{"DownZeroIsOne", "\x1b[10;5H\x1b[0B", 11, 5},
        MoveCase{"DownCutTo8Bits", "\x1b[10;5H\x1b[258B", 12, 5},
        MoveCase{"Down256IsOne", "\x1b[10;5H\x1b[256B", 11, 5},
        MoveCase{"DownStopsAtLastLine", std::string(Lf(4995)) + "\x1b[200B", 5000, 1},
        MoveCase{"RightOne", "\x1b[C", 1, 2},
        MoveCase{"RightPastEndWraps", "\x1b[1;79H\x1b[3C", 2, 2},
        MoveCase{"RightToExactlyEnd", "\x1b[1;79H\x1b[1C", 1, 80},
        MoveCase{"RightFarStopsAtColumn80", "\x1b[200C", 2, 80},
        MoveCase{"RightHugeStopsAtColumn80", "\x1b[2147483647C", 2, 80},
        MoveCase{"RightWrapStopsAtLastLine", std::string(Lf(4999)) + "\x1b[90C", 5000, 11},
        MoveCase{"LeftOne", "\x1b[1;10H\x1b[D", 1, 9},
        MoveCase{"LeftStopsAtColumn1", "\x1b[1;10H\x1b[99D", 1, 1},
        MoveCase{"TabEightRight", "ab\t", 1, 11},
        MoveCase{"TabStopsAtColumn80", "\x1b[1;75H\t", 1, 80},
        MoveCase{"RestoreBeforeSave", "\x1b[9;9H\x1b[u", 1, 1},
        MoveCase{"SaveRestore", "\x1b[3;7H\x1b[s\x1b[20;20H\x1b[u", 3, 7},
        MoveCase{"ClearScreenDoesNothing", "ab\x1b[2J", 1, 3},
        MoveCase{"UnknownFinalIgnored", "ab\x1b[?25h\x1b[1;2x", 1, 3},
        MoveCase{"EscapeOtherThanBracketDropped", "\x1b(", 1, 1},
        MoveCase{"FormFeedIgnored", "\x0c", 1, 1},
        MoveCase{"LineFeedInsideSequence", "\x1b[5\n;7H", 5, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CursorMoveEdges, SavedLineOnLine300IsLine44) {
    auto img = NewImage();
    Feed(*img, Lf(299) + "abcde\x1b[s\x1b[H\x1b[u");
    EXPECT_EQ(img->SavedY, 44);
    EXPECT_EQ(img->CurY, 44);
    EXPECT_EQ(img->CurX, 6);
}

TEST(CursorMoveEdges, TabAndDroppedEscapeWriteNothing) {
    auto img = NewImage();
    Feed(*img, "\x1b[1;75H\t\x1b(x\x0cy");
    // ESC and "(" are dropped; x lands after the tab at column 80, y wraps.
    EXPECT_EQ(Text(*img, 1), Row(std::string(79, '\0') + "x"));
    EXPECT_EQ(img->Data[2][1].Ch, 'y');
}

TEST(EraseToLineEnd, BlanksRestOfLineInCurrentAttribute) {
    auto img = NewImage();
    Feed(*img, "abcdef\x1b[1;3H\x1b[1;44m\x1b[2K");
    EXPECT_EQ(Text(*img, 1), "ab" + std::string(78, ' '));
    EXPECT_EQ(img->Data[1][2].Attr, 7);
    for (int col = 3; col <= 80; ++col) EXPECT_EQ(img->Data[1][col].Attr, 31) << col;
    EXPECT_EQ(img->CurX, 3);
    EXPECT_EQ(img->CurY, 1);
    EXPECT_EQ(img->Data[2][1].Ch, 0);  // nothing spilled onto line 2
}

TEST(EraseToLineEnd, FromColumn1KeepsPositionAndLines) {
    auto img = NewImage();
    Feed(*img, "\x1b[K");
    EXPECT_EQ(Text(*img, 1), std::string(80, ' '));
    EXPECT_EQ(img->CurX, 1);
    EXPECT_EQ(img->CurY, 1);
    EXPECT_EQ(img->Lines, 1);
}

struct ColourCase {
    const char* name;
    std::uint8_t from;
    std::string input;
    std::uint8_t attr;
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, GiveAttribute) {
    const ColourCase& c = GetParam();
    auto img = NewImage();
    // Reach the start attribute through pipe codes: foreground, background,
    // then blink when wanted.
    std::string setup = "|";
    setup += std::to_string(100 + (c.from & 15)).substr(1) + "|" + std::to_string(16 + ((c.from >> 4) & 7));
    if (c.from & 0x80) setup += "\x1b[5m";
    Feed(*img, setup);
    ASSERT_EQ(img->Attr, c.from);
    Feed(*img, c.input + "x");
    EXPECT_EQ(img->Attr, c.attr);
    EXPECT_EQ(img->Data[1][1].Ch, 'x');
    EXPECT_EQ(img->Data[1][1].Attr, c.attr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Colours,
    ::testing::Values(
        ColourCase{"NoParameterKeeps", 30, "\x1b[m", 30},
        ColourCase{"Reset", 30, "\x1b[0m", 7},
        ColourCase{"BrightRed", 7, "\x1b[1;31m", 12},
        ColourCase{"RedThenBright", 7, "\x1b[31;1m", 12},
        ColourCase{"BlinkThenBackground", 7, "\x1b[5;44m", 23},
        ColourCase{"BackgroundThenBlink", 7, "\x1b[44;5m", 151},
        ColourCase{"Reverse", 30, "\x1b[7m", 97},
        ColourCase{"ReverseKeepsBlink", 151, "\x1b[7m", 241},
        ColourCase{"ForegroundKeepsBrightAndBackground", 30, "\x1b[32m", 26},
        ColourCase{"ForegroundKeepsBlink", 151, "\x1b[30m", 144},
        ColourCase{"AllForegrounds", 7, "\x1b[36m", 3},
        ColourCase{"Background47", 1, "\x1b[47m", 113},
        ColourCase{"LeadingEmptyParameterIsReset", 30, "\x1b[;5m", 135},
        ColourCase{"OutOfTableIgnored", 30, "\x1b[2;38;48;99999999999m", 30},
        ColourCase{"QuestionMarkIsZero", 30, "\x1b[?m", 7},
        ColourCase{"PipeForeground", 23, "|04", 20},
        ColourCase{"PipeForegroundBright", 23, "|15", 31},
        ColourCase{"PipeForegroundBlack", 23, "|00", 16},
        ColourCase{"PipeBackground", 7, "|17", 23},
        ColourCase{"PipeBackgroundLast", 7, "|23", 119},
        ColourCase{"PipeClearsBlink", 151, "|02", 18},
        ColourCase{"PipeNumberText", 7, "|x5", 5},
        ColourCase{"PipeLeadingBlank", 7, "| 9", 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PipeCodes, RejectedCodesAreShownAsText) {
    struct Case {
        const char* input;
        const char* shown;
    };
    const Case cases[] = {{"|24", "|24"}, {"|-1", "|-1"}, {"|ab", "|ab"}, {"|0", ""},
                          {"||05", "||05"}, {"|0 ", "|0 "}};
    for (const Case& c : cases) {
        auto img = NewImage();
        Feed(*img, c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Text(*img, 1), Row(c.shown));
        EXPECT_EQ(img->Attr, 7);
    }
}

TEST(PipeCodes, LineFeedInsideCodeMovesOnAndCodeAppliesThere) {
    auto img = NewImage();
    Feed(*img, "ab|1\n4cd");
    EXPECT_EQ(Text(*img, 1), Row("ab"));
    EXPECT_EQ(Text(*img, 2), Row("cd"));
    EXPECT_EQ(img->Data[2][1].Attr, 14);
    EXPECT_EQ(img->Lines, 2);
}

TEST(PipeCodes, EscapeInsideCodeIsCollectedAsText) {
    auto img = NewImage();
    Feed(*img, "|\x1b[31m");
    EXPECT_EQ(Text(*img, 1), Row("|\x1b[31m"));
    EXPECT_EQ(img->Attr, 7);
}

TEST(PipeCodes, BarInsideSequenceIsAParameterEnd) {
    auto img = NewImage();
    Feed(*img, "\x1b[|04x");
    // "|" ends the sequence as an unknown final byte; "04x" is text.
    EXPECT_EQ(Text(*img, 1), Row("04x"));
}

TEST(Sequences, ParameterTextStopsAt255Characters) {
    auto img = NewImage();
    Feed(*img, "\x1b[" + std::string(300, ';'));
    EXPECT_EQ(img->Code.Length(), 255u);
    Feed(*img, "5H");
    EXPECT_EQ(img->Escape, 0);
    EXPECT_EQ(img->CurY, 1);
    EXPECT_EQ(img->CurX, 1);
}

TEST(Sequences, ControlBytesAreWrittenAsCells) {
    auto img = NewImage();
    Feed(*img, std::string("\x01\x07\x08\x00\xff", 5));
    EXPECT_EQ(Text(*img, 1), Row(std::string("\x01\x07\x08\x00\xff", 5)));
    EXPECT_EQ(img->CurX, 6);
}

TEST(ParseNumber, TakesOneNumberAndItsSeparator) {
    struct Case {
        const char* text;
        std::int32_t value;
        const char* rest;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"12;40", 12, "40"},
        {"40", 40, ""},
        {";5", 0, "5"},
        {"?7", 0, "7"},
        {"007;1", 7, "1"},
        {"2147483647;3", 2147483647, "3"},
        // The digit that would pass 2147483647 goes with the separator.
        {"2147483648;3", 214748364, ";3"},
        {"99999999999", 999999999, "9"},
    };
    auto img = std::make_unique<Probe>();
    for (const Case& c : cases) {
        ShortStr text(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(img->ParseNumber(text), c.value);
        EXPECT_EQ(text.str(), c.rest);
    }
}

TEST(LineOperations, GetLineTextSetLineColorRemoveLine) {
    auto img = NewImage();
    Feed(*img, "one\ntwo\nthree");
    ASSERT_EQ(img->Lines, 3);
    EXPECT_EQ(Text(*img, 4), "");
    EXPECT_EQ(Text(*img, 3), Row("three"));

    img->SetLineColor(0x11E, 2);  // low 8 bits: 30
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(img->Data[2][col].Attr, 30);
    EXPECT_EQ(Text(*img, 2), Row("two"));
    img->SetLineColor(5, 4999);  // beyond Lines is allowed
    EXPECT_EQ(img->Data[4999][80].Attr, 5);

    img->RemoveLine(2);
    EXPECT_EQ(img->Lines, 2);
    EXPECT_EQ(Text(*img, 1), Row("one"));
    EXPECT_EQ(Text(*img, 2), Row("three"));
    EXPECT_EQ(img->Data[3][1].Ch, 't');  // old last line stays beyond the count

    img->RemoveLine(7);  // past the end: nothing moves, the count still drops
    EXPECT_EQ(img->Lines, 1);
    EXPECT_EQ(Text(*img, 1), Row("one"));
}
