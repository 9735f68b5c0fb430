#include "app/convert.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string_view>

#include "ansi/ansiparams.h"
#include "ansi/xwikiviewer.h"
#include "app/linesearch.h"
#include "app/pipecodes.h"
#include "app/settings.h"
#include "app/tabstops.h"
#include "app/tags.h"
#include "app/textfile.h"
#include "app/workfiles.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xstrings.h"

namespace {

using namespace linesearch;

constexpr std::size_t kWrapWidth = 79;

// Copy(s, pos, count) with 1-based pos and a signed count: a count that is
// not positive gives "".
std::string CopyStr(const std::string& s, std::ptrdiff_t pos, std::ptrdiff_t count) {
    if (pos < 1 || count <= 0 || static_cast<std::size_t>(pos) > s.size()) return {};
    return s.substr(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(count));
}

bool FileThere(const std::string& path) { return FileExist(ShortStr(path)); }

// ReplaceInFile's end when a file cannot be opened. The message goes on a
// cleared screen, where it stays readable after the end; exit runs the
// shutdown work.
[[noreturn]] void OpenError() {
    Screen.SetTextAttr(7);
    ClrScr();
    WriteLn(ShortStr("Error opening/creating files."));
    std::exit(1);
}

// Case-blind test used to refuse a replacement that contains what it replaces.
bool ContainsNoCase(std::string_view text, std::string_view sub) {
    sub = sub.substr(0, kShort);
    if (sub.empty()) return false;
    return Upper(ShortStr(text)).view().find(Upper(ShortStr(sub)).view()) != std::string_view::npos;
}

enum class AlignKind { None, Right, Left, Center, Other };

// A tag as the conversion applies it: markers and replacements expanded once.
struct PreparedTag {
    explicit PreparedTag(const TTag& t)
        : tag(t),
          footnote(t.Title == "FOOTNOTE"),
          link(t.Title == "LINK"),
          repEnd(PipeCodes(t.Rep_End)),
          repStart(PipeCodes(t.Rep_Start)),
          ends(PipeCodes(t.Ends)),
          start(PipeCodes(t.Start)),
          rawStart(t.Start),
          replacesEnd(Replaces(t.Rep_End, repEnd, ends)),
          replacesStart(Replaces(t.Rep_Start, repStart, start)) {
        std::string a = Upper(ShortStr(t.Align.view())).str();
        if (a.empty()) align = AlignKind::None;
        else if (a == "RIGHT") align = AlignKind::Right;
        else if (a == "LEFT") align = AlignKind::Left;
        else if (a == "CENTER") align = AlignKind::Center;
        else align = AlignKind::Other;
    }

    static bool Replaces(const std::string& given, const std::string& with, const Marker& m) {
        return !given.empty() && !ContainsNoCase(with, m.text) && m.key.present && m.text.size() <= kShort;
    }

    // The replacements prepared for the table's markers, once they are all known.
    void Prepare(const MarkerStarts& starts) {
        withEnd = Replacement(repEnd, starts);
        withStart = Replacement(repStart, starts);
    }

    const TTag& tag;
    bool footnote, link;
    std::string repEnd, repStart;
    Replacement withEnd, withStart;
    Marker ends, start;
    MarkerKey rawStart;  // the opening marker as written, for footnotes and links
    // Whether step (c) can replace the marker at all: a replacement is given,
    // does not hold the marker, and the marker fits in the window.
    bool replacesEnd, replacesStart;
    AlignKind align;
};

// The footnote collection, made afresh by the first footnote and kept open
// for the whole conversion instead of being opened and closed for each one.
class FootnoteCollection {
public:
    explicit FootnoteCollection(std::string path) : path_(std::move(path)) {}

    // Adds one line; false when the collection cannot be made, which ends
    // the conversion (Failure says why).
    bool Add(const std::string& text) {
        if (!failure_.empty()) return false;
        if (!made_) {
            const int fd = CreateAfresh(path_);
            if (fd < 0) {
                failure_ = CannotCreate("the working file", path_);
                return false;
            }
            file_.Adopt(fd, path_);
            made_ = true;
        }
        file_.WriteLine(text);
        return true;
    }

    bool Made() const { return made_; }
    const std::string& Failure() const { return failure_; }

    // The lines collected, read back through the descriptor they were
    // written through.
    void ReadBack(TTextReader& reader) { reader.Adopt(file_.Finish(), path_); }

private:
    std::string path_;
    TTextWriter file_;
    bool made_ = false;
    std::string failure_;
};

const MarkerKey kTabStop("|TB");

class Conversion {
public:
    Conversion(std::vector<std::uint16_t>& tabs, std::vector<TLink>& links, FootnoteCollection& notes)
        : tabs_(tabs), links_(links), notes_(notes) {
        prepared_.reserve(Tags.size());
        for (const TTag& t : Tags) {
            const PreparedTag& p = prepared_.emplace_back(t);
            const std::size_t tag = prepared_.size() - 1;
            if (p.replacesEnd) starts_.Add(p.ends.key, tag);
            if (p.replacesStart) starts_.Add(p.start.key, tag);
            if (p.footnote || p.link) starts_.Add(p.rawStart, tag);
        }
        starts_.Add(kTabStop);
        for (PreparedTag& p : prepared_) p.Prepare(starts_);
    }

    void ConvertLine() {
        ++lineCount_;
        if (prepared_.empty()) return;
        line_.Reset();
        for (std::size_t i = 0; i < prepared_.size(); i = NextTag(i))
            if (!ApplyTag(prepared_[i])) break;
    }

private:
    // The next tag that can change the line. A tag none of whose markers can
    // be in the line changes nothing: its steps find nothing to replace or
    // extract, and the tab stops were already expanded by the first tag or
    // by the tag whose change brought them. So after the first tag only the
    // candidates are visited (and every tag beyond the indexed ones).
    std::size_t NextTag(std::size_t i) const {
        ++i;
        if (i >= MarkerStarts::kIndexedTags) return i;
        const std::uint64_t rest = line_.Candidates() >> i;
        if (rest) return i + static_cast<std::size_t>(std::countr_zero(rest));
        return std::min(prepared_.size(), MarkerStarts::kIndexedTags);
    }

    // Steps of one tag on Line; false ends the tag loop for this line.
    bool ApplyTag(const PreparedTag& t) {
        if (t.footnote) ExtractFootnote(t);
        if (t.link) ExtractLink(t);
        bool startReplaced = ReplaceMarkers(t);
        ExpandTabStops();
        if (!startReplaced) return true;
        Align(t.align);
        if (t.tag.Tab && OnImage()) {
            tabs_.back() = static_cast<std::uint16_t>(lineCount_);
            tabs_.push_back(0);
        }
        return t.align == AlignKind::None;
    }

    void ExtractFootnote(const PreparedTag& pt) {
        const TTag& t = pt.tag;
        if (!line_.MayHold(pt.rawStart)) return;
        std::size_t s = Line.find(t.Start);
        if (s == std::string::npos) return;
        ++fnInd_;
        const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(s + t.Start.size()) + 1;
        const std::ptrdiff_t q = PosOf(t.Ends);
        const std::string number = std::to_string(fnInd_);
        std::string note = CopyStr(Line, a, q - a);
        if (!notes_.Add(number + ") " + t.Rep_Start + note + t.Rep_End)) return;
        const std::size_t removed = q - a > 0 ? static_cast<std::size_t>(q - a) : 0;
        Line.erase(static_cast<std::size_t>(a - 1), removed);
        Line.insert(static_cast<std::size_t>(a - 1), number);
        line_.Changed(static_cast<std::size_t>(a - 1), removed, number.size());
    }

    void ExtractLink(const PreparedTag& pt) {
        const TTag& t = pt.tag;
        if (!line_.MayHold(pt.rawStart)) return;
        std::size_t s = Line.find(t.Start);
        if (s == std::string::npos) return;
        TLink spare;
        spare.Pos = static_cast<std::uint16_t>(lineCount_);
        const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(s + t.Start.size()) + 1;
        std::size_t bar = Line.find('|');
        const std::ptrdiff_t q = bar == std::string::npos ? 1 : static_cast<std::ptrdiff_t>(bar) + 2;
        const std::ptrdiff_t e = PosOf(t.Ends);
        if (q > 1) {
            spare.Link = CopyStr(Line, a, q - a - 1);
            spare.Name = CopyStr(Line, q, e - q);
            if (q - a > 0) {
                Line.erase(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(q - a));
                line_.Changed(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(q - a), 0);
            }
        } else {
            const std::ptrdiff_t s1 = static_cast<std::ptrdiff_t>(s) + 1;
            spare.Link = CopyStr(Line, a, e - a);
            spare.Name = CopyStr(Line, s1, e - s1);
        }
        if (!OnImage()) return;  // the line is converted all the same
        links_.back() = std::move(spare);
        links_.push_back(TLink{});
    }

    // Entries are kept for lines that the page image can hold; the 16-bit
    // line of one further down would name a line near the top.
    bool OnImage() const { return lineCount_ <= MaxImageLines; }

    // Closing marker first, then the opening one; inside a verbatim block only
    // tags that take part in blocks replace anything. True when the opening
    // marker was replaced.
    bool ReplaceMarkers(const PreparedTag& t) {
        const bool active = !inCode_ || t.tag.Ascii != 0;
        bool endReplaced = false, startReplaced = false;
        if (active && t.replacesEnd && line_.MayHold(t.ends.key)) endReplaced = line_.ReplaceAll(t.ends, t.withEnd);
        if (endReplaced && t.tag.Ascii == 2) inCode_ = false;
        if (active && t.replacesStart && line_.MayHold(t.start.key))
            startReplaced = line_.ReplaceAll(t.start, t.withStart);
        if (startReplaced && t.tag.Ascii == 1) inCode_ = true;
        return startReplaced;
    }

    // Each "|TB" becomes blanks up to the next position that is a multiple of
    // 4, in one pass that rewrites the line from about the first one to its
    // end. The bytes before that are as they were, so one change covering the
    // rewritten span brings the search index up to date.
    void ExpandTabStops() {
        if (noTabStopsAt_ == line_.Version() || !line_.MayHold(kTabStop)) return;
        const std::size_t size = Line.size();
        const std::size_t from = tabstops::Expand(Line);
        if (from != std::string::npos) line_.Changed(from, size - from, Line.size() - from);
        noTabStopsAt_ = line_.Version();
    }

    // Alignment always ends the tag loop, so the line's search sets are not
    // brought up to date here. The result is copied into Line so that Line
    // keeps the room it has grown to.
    static void Align(AlignKind kind) {
        switch (kind) {
        case AlignKind::Right: Line.assign(AnsiStrPadL(Line, 80, ' ')); break;
        case AlignKind::Left: Line.assign(AnsiStrPadR(Line, 80, ' ')); break;
        case AlignKind::Center: Line.assign(AnsiStrPadC(Line, 80, ' ')); break;
        case AlignKind::None: case AlignKind::Other: break;
        }
    }

    // 1-based position of the first occurrence, 0 when absent or empty.
    static std::ptrdiff_t PosOf(const std::string& marker) {
        if (marker.empty()) return 0;
        std::size_t p = Line.find(marker);
        return p == std::string::npos ? 0 : static_cast<std::ptrdiff_t>(p) + 1;
    }

    std::vector<std::uint16_t>& tabs_;
    std::vector<TLink>& links_;
    FootnoteCollection& notes_;
    std::vector<PreparedTag> prepared_;
    MarkerStarts starts_;
    WorkLine line_{Line, starts_};
    std::uint64_t noTabStopsAt_ = 0;  // the line's version when it last held no "|TB"
    std::int32_t lineCount_ = 0;
    std::uint16_t fnInd_ = 0;
    bool inCode_ = false;
};

void CopyFootnotes(FootnoteCollection& notes, TTextWriter& out) {
    TTextReader collected;
    notes.ReadBack(collected);
    out.WriteLine("");
    std::string_view line;
    while (collected.ReadLine(line)) out.WriteLine(line);
}

void WrapLines(TTextReader& in, TTextWriter& out);

}  // namespace

std::string MakeFile(const std::string& FN, std::vector<std::uint16_t>& Tabs, std::vector<TLink>& Links,
                     int* converted) {
    if (Tabs.empty()) Tabs.push_back(0);
    if (Links.empty()) Links.push_back(TLink{});
    const std::string wrapped = StartDir + std::string(kWrappedCopyName);
    const std::string footnotes = StartDir + std::string(kFootnotesName);
    const std::string output = ConvertedName(FN);

    // Should the program end before this conversion does, the working files
    // go with it.
    TFileEraseGuard wrappedGuard(wrapped);
    TFileEraseGuard footnotesGuard(footnotes);

    // A collection left by an interrupted run would end up in this document.
    FileErase(ShortStr(footnotes));

    TTextReader in;
    if (!in.Open(FN)) return "it cannot be read";
    {
        const int fd = CreateAfresh(wrapped);
        if (fd < 0) return CannotCreate("the working file", wrapped);
        TTextWriter copy;
        copy.Adopt(fd, wrapped);
        WrapLines(in, copy);
        in.Adopt(copy.Finish(), wrapped);
    }
    TTextWriter out;
    {
        const int fd = CreateAfresh(output);
        if (fd < 0) {
            const std::string why = CannotCreate("its converted file", output);
            FileErase(ShortStr(wrapped));
            return why;
        }
        out.Adopt(fd, output);
    }

    FootnoteCollection notes(footnotes);
    Conversion conversion(Tabs, Links, notes);
    std::string_view raw;
    while (notes.Failure().empty() && in.ReadLine(raw)) {
        Line.assign(raw);
        conversion.ConvertLine();
        out.WriteLine(Line);
    }
    if (!notes.Failure().empty()) {
        out.Close();
        FileErase(ShortStr(output));
        FileErase(ShortStr(wrapped));
        return notes.Failure();
    }
    if (notes.Made()) {
        CopyFootnotes(notes, out);
        FileErase(ShortStr(footnotes));
    }
    FileErase(ShortStr(wrapped));
    if (converted != nullptr) {
        *converted = out.Finish();
    } else {
        out.Close();
    }
    return {};
}

namespace {

// The length of the first line when s is broken after its last blank in
// positions 2 to 79, or 0 when there is none: a blank in position 1 or 80 is
// no break point.
std::size_t BreakAfterLastBlank(std::string_view s) {
    for (std::size_t a = kWrapWidth; a > 1; --a)
        if (s[a - 1] == ' ') return a;
    return 0;
}

bool IsFinalByte(char c) { return c >= 64 && c <= 126; }

// The length of the unit that starts at s[i]: a pipe code, an escape
// sequence, or a single byte. A unit cut short by the end of s is what is
// left of it.
std::size_t UnitLength(std::string_view s, std::size_t i) {
    if (s[i] == '|') return std::min<std::size_t>(3, s.size() - i);
    if (s[i] != '\x1b' || i + 1 >= s.size() || s[i + 1] != '[') return 1;
    std::size_t end = i + 2;
    while (end < s.size() && IsAnsiParameter(static_cast<std::uint8_t>(s[end]))) ++end;
    if (end < s.size() && IsFinalByte(s[end])) ++end;
    return end - i;
}

// The length of the piece cut from the front of s (longer than 79 bytes and
// with no break point): whole units up to 79 bytes, so that no pipe code or
// escape sequence is split over two lines, where neither half would be read
// as what it was. A first unit longer than that is cut at 79 bytes.
std::size_t PieceLength(std::string_view s) {
    std::size_t end = 0;
    while (end < kWrapWidth) {
        const std::size_t next = end + UnitLength(s, end);
        if (next > kWrapWidth) return end == 0 ? kWrapWidth : end;
        end = next;
    }
    return end;
}

}  // namespace

namespace {

// Writes the wrapped lines of S, the rest of a document line, and returns how
// many of its bytes they took. When more of the line follows S, the last 79
// bytes or fewer stay for the next piece: every decision of the wrap looks at
// the first 80 bytes of what is left at most, so it is taken on S as on the
// whole line.
std::size_t WrapPiece(std::string_view s, bool ends, TTextWriter& out) {
    std::size_t done = 0;
    while (s.size() - done > kWrapWidth) {
        const std::string_view rest = s.substr(done);
        std::size_t a = BreakAfterLastBlank(rest);
        if (a == 0) a = PieceLength(rest);
        out.WriteLine(rest.substr(0, a));
        done += a;
    }
    if (!ends) return done;
    out.WriteLine(s.substr(done));
    return s.size();
}

}  // namespace

namespace {

void WrapLines(TTextReader& in, TTextWriter& out) {
    // A line is read in pieces, so that a long one takes no more memory
    // than a short one. What a piece leaves unwritten is carried over to the
    // next one: under 80 bytes.
    std::string carry;
    std::string_view piece;
    bool ends = false;
    while (in.ReadPiece(piece, ends)) {
        if (carry.empty()) {
            const std::size_t done = WrapPiece(piece, ends, out);
            carry.assign(piece.substr(done));
        } else {
            carry.append(piece);
            carry.erase(0, WrapPiece(carry, ends, out));
        }
    }
}

}  // namespace

void WordWrapFile(const std::string& FN) {
    TTextReader in;
    if (!in.Open(FN)) TextFileError("open", FN);
    const std::string wrapped = StartDir + std::string(kWrappedCopyName);
    const int fd = CreateAfresh(wrapped);
    if (fd < 0) TextFileError("create", wrapped);
    TTextWriter out;
    out.Adopt(fd, wrapped);
    WrapLines(in, out);
    out.Close();
}

bool ReplaceTag(std::string& ALine, const std::string& AOld, const std::string& ANew) {
    if (ContainsNoCase(ANew, AOld)) return false;
    const Marker old(AOld);
    MarkerStarts starts;
    starts.Add(old.key);
    WorkLine line(ALine, starts);
    line.Reset();
    return line.ReplaceAll(old, ANew);
}

bool AppendText(const std::string& FN, const std::string& Str) {
    TTextWriter out;
    if (!(FileThere(FN) ? out.Append(FN) : out.Create(FN))) return false;
    out.WriteLine(Str);
    out.Close();
    return true;
}

void ReplaceInFile(const std::string& InFile, const std::string& OutFile, const std::string& Old,
                   const std::string& New) {
    TTextReader in;
    TTextWriter out;
    if (!in.Open(InFile) || !out.Create(OutFile)) OpenError();
    std::string_view raw;
    while (in.ReadLine(raw)) {
        Line = Replace(ShortStr(raw), ShortStr(Old), ShortStr(New)).str();
        out.WriteLine(Line);
    }
    out.Close();
}
