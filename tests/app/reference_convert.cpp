// The conversion as first written: straightforward and slow, searching
// every marker of every tag in every line. Tests and a fuzz target compare
// the program's conversion with it on arbitrary tag tables and documents.
#include "app/reference_convert.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/pipecodes.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/textfile.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xstrings.h"

namespace reference {

namespace {

constexpr std::size_t kWrapWidth = 79;
constexpr std::size_t kShort = 255;  // what the library's case-blind search sees

char FoldAZ(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string UpperAZ(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = FoldAZ(c);
    return r;
}

// Copy(s, pos, count) with 1-based pos and a signed count: a count that is
// not positive gives "".
std::string CopyStr(const std::string& s, std::ptrdiff_t pos, std::ptrdiff_t count) {
    if (pos < 1 || count <= 0 || static_cast<std::size_t>(pos) > s.size()) return {};
    return s.substr(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(count));
}

bool FileThere(const std::string& path) { return FileExist(ShortStr(path)); }

// Where the units of s (a "|" with the two bytes after it, ESC "[" with its
// parameter bytes and final byte, any other single byte) start.
std::vector<bool> UnitStarts(const std::string& s) {
    std::vector<bool> starts(s.size() + 1, false);
    std::size_t i = 0;
    while (i < s.size()) {
        starts[i] = true;
        if (s[i] == '|') {
            i += 3;
        } else if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && std::string_view("0123456789;?").find(s[i]) != std::string_view::npos) ++i;
            if (i < s.size() && s[i] >= '@' && s[i] <= '~') ++i;
        } else {
            i += 1;
        }
    }
    return starts;
}

// A piece of a line longer than 79 bytes with no blank to break at: it ends
// just before the last unit that starts in positions 2 to 80, or after 79
// bytes when the first unit runs past them.
std::size_t PieceLength(const std::string& s) {
    const std::vector<bool> starts = UnitStarts(s);
    std::size_t a = kWrapWidth;
    while (a > 0 && !starts[a]) --a;
    return a > 0 ? a : kWrapWidth;
}

[[noreturn]] void OpenError() {
    WriteLn(ShortStr("Error opening/creating files."));
    std::exit(0);
}

// Case-blind test used to refuse a replacement that contains what it replaces.
bool ContainsNoCase(std::string_view text, std::string_view sub) {
    sub = sub.substr(0, kShort);
    if (sub.empty()) return false;
    return UpperAZ(text.substr(0, kShort)).find(UpperAZ(sub)) != std::string::npos;
}

// The replacement loop of ReplaceTag once the refusal test has passed;
// oldUpper is the marker's first 255 bytes upper-cased.
bool ReplaceInWindow(std::string& line, std::string_view oldUpper, std::size_t oldLen, std::string_view with) {
    // A marker longer than the window can never lie within it.
    if (oldUpper.empty() || oldLen > kShort) return false;
    bool replaced = false;
    char window[kShort];
    for (;;) {
        std::size_t w = std::min(line.size(), kShort);
        for (std::size_t i = 0; i < w; ++i) window[i] = FoldAZ(line[i]);
        std::size_t p = std::string_view(window, w).find(oldUpper);
        if (p == std::string_view::npos) return replaced;
        line.replace(p, oldLen, with);
        replaced = true;
    }
}

enum class AlignKind { None, Right, Left, Center, Other };

// A tag as the conversion applies it: markers and replacements expanded once.
struct PreparedTag {
    explicit PreparedTag(const TTag& t)
        : tag(t),
          footnote(t.Title == "FOOTNOTE"),
          link(t.Title == "LINK"),
          ends(PipeCodes(t.Ends)),
          repEnd(PipeCodes(t.Rep_End)),
          start(PipeCodes(t.Start)),
          repStart(PipeCodes(t.Rep_Start)),
          endsUpper(UpperAZ(std::string_view(ends).substr(0, kShort))),
          startUpper(UpperAZ(std::string_view(start).substr(0, kShort))),
          endsRefused(ContainsNoCase(repEnd, ends)),
          startRefused(ContainsNoCase(repStart, start)) {
        std::string a = Upper(ShortStr(t.Align.view())).str();
        if (a.empty()) align = AlignKind::None;
        else if (a == "RIGHT") align = AlignKind::Right;
        else if (a == "LEFT") align = AlignKind::Left;
        else if (a == "CENTER") align = AlignKind::Center;
        else align = AlignKind::Other;
    }

    const TTag& tag;
    bool footnote, link;
    std::string ends, repEnd, start, repStart;
    std::string endsUpper, startUpper;
    bool endsRefused, startRefused;
    AlignKind align;
};

class Conversion {
public:
    Conversion(std::vector<std::uint16_t>& tabs, std::vector<TLink>& links)
        : tabs_(tabs), links_(links), footnoteFile_(StartDir + "footnotes.txt") {
        prepared_.reserve(Tags.size());
        for (const TTag& t : Tags) prepared_.emplace_back(t);
    }

    void ConvertLine() {
        ++lineCount_;
        for (const PreparedTag& t : prepared_)
            if (!ApplyTag(t)) break;
    }

private:
    // Steps of one tag on Line; false ends the tag loop for this line.
    bool ApplyTag(const PreparedTag& t) {
        if (t.footnote) ExtractFootnote(t.tag);
        if (t.link) ExtractLink(t.tag);
        bool startReplaced = ReplaceMarkers(t);
        ExpandTabStops();
        if (!startReplaced) return true;
        Align(t.align);
        if (t.tag.Tab) {
            tabs_.back() = static_cast<std::uint16_t>(lineCount_);
            tabs_.push_back(0);
        }
        return t.align == AlignKind::None;
    }

    void ExtractFootnote(const TTag& t) {
        std::size_t s = t.Start.empty() ? std::string::npos : Line.find(t.Start);
        if (s == std::string::npos) return;
        ++fnInd_;
        const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(s + t.Start.size()) + 1;
        const std::ptrdiff_t q = PosOf(t.Ends);
        const std::string number = std::to_string(fnInd_);
        std::string note = CopyStr(Line, a, q - a);
        if (!AppendText(footnoteFile_, number + ") " + t.Rep_Start + note + t.Rep_End)) return;
        if (q - a > 0) Line.erase(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(q - a));
        Line.insert(static_cast<std::size_t>(a - 1), number);
    }

    void ExtractLink(const TTag& t) {
        std::size_t s = t.Start.empty() ? std::string::npos : Line.find(t.Start);
        if (s == std::string::npos) return;
        TLink& spare = links_.back();
        spare.Pos = static_cast<std::uint16_t>(lineCount_);
        const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(s + t.Start.size()) + 1;
        std::size_t bar = Line.find('|');
        const std::ptrdiff_t q = bar == std::string::npos ? 1 : static_cast<std::ptrdiff_t>(bar) + 2;
        const std::ptrdiff_t e = PosOf(t.Ends);
        if (q > 1) {
            spare.Link = CopyStr(Line, a, q - a - 1);
            spare.Name = CopyStr(Line, q, e - q);
            if (q - a > 0) Line.erase(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(q - a));
        } else {
            const std::ptrdiff_t s1 = static_cast<std::ptrdiff_t>(s) + 1;
            spare.Link = CopyStr(Line, a, e - a);
            spare.Name = CopyStr(Line, s1, e - s1);
        }
        links_.push_back(TLink{});
    }

    // Closing marker first, then the opening one; inside a verbatim block only
    // tags that take part in blocks replace anything. True when the opening
    // marker was replaced.
    bool ReplaceMarkers(const PreparedTag& t) {
        const bool active = !inCode_ || t.tag.Ascii != 0;
        bool endReplaced = false, startReplaced = false;
        if (active && !t.tag.Rep_End.empty() && !t.endsRefused)
            endReplaced = ReplaceInWindow(Line, t.endsUpper, t.ends.size(), t.repEnd);
        if (endReplaced && t.tag.Ascii == 2) inCode_ = false;
        if (active && !t.tag.Rep_Start.empty() && !t.startRefused)
            startReplaced = ReplaceInWindow(Line, t.startUpper, t.start.size(), t.repStart);
        if (startReplaced && t.tag.Ascii == 1) inCode_ = true;
        return startReplaced;
    }

    static void ExpandTabStops() { ReferenceExpandTabStops(Line); }

    static void Align(AlignKind kind) {
        switch (kind) {
        case AlignKind::Right: Line = AnsiStrPadL(Line, 80, ' '); break;
        case AlignKind::Left: Line = AnsiStrPadR(Line, 80, ' '); break;
        case AlignKind::Center: Line = AnsiStrPadC(Line, 80, ' '); break;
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
    const std::string footnoteFile_;
    std::vector<PreparedTag> prepared_;
    std::int32_t lineCount_ = 0;
    std::uint16_t fnInd_ = 0;
    bool inCode_ = false;
};

void CopyFootnotes(const std::string& footnoteFile, TTextWriter& out) {
    TTextReader notes;
    if (!notes.Open(footnoteFile)) TextFileError("open", footnoteFile);
    out.WriteLine("");
    std::string_view line;
    while (notes.ReadLine(line)) out.WriteLine(line);
    FileErase(ShortStr(footnoteFile));
}

}  // namespace

// Each "|TB" becomes blanks up to the next position that is a multiple of 4,
// searching again from the start after each.
void ReferenceExpandTabStops(std::string& line) {
    for (std::size_t p = line.find("|TB"); p != std::string::npos; p = line.find("|TB")) {
        std::size_t l = p + 1;
        std::size_t stop = (l + 3) / 4 * 4;
        line.replace(p, 3, stop - l, ' ');
    }
}

void ReferenceMakeFile(const std::string& FN, std::vector<std::uint16_t>& Tabs, std::vector<TLink>& Links) {
    if (Tabs.empty()) Tabs.push_back(0);
    if (Links.empty()) Links.push_back(TLink{});
    const std::string wrapped = StartDir + "tmp.txt";
    const std::string footnotes = StartDir + "footnotes.txt";

    // A collection left by an interrupted run would end up in this document.
    if (FileThere(footnotes)) FileErase(ShortStr(footnotes));
    ReferenceWordWrapFile(FN);

    TTextReader in;
    TTextWriter out;
    if (!in.Open(FileThere(wrapped) ? wrapped : FN) || !out.Create(FN + ".ans")) OpenError();

    Conversion conversion(Tabs, Links);
    std::string_view raw;
    while (in.ReadLine(raw)) {
        Line.assign(raw);
        conversion.ConvertLine();
        out.WriteLine(Line);
    }
    if (FileThere(footnotes)) CopyFootnotes(footnotes, out);
    if (FileThere(wrapped)) FileErase(ShortStr(wrapped));
    out.Close();
}

void ReferenceWordWrapFile(const std::string& FN) {
    TTextReader in;
    if (!in.Open(FN)) TextFileError("open", FN);
    const std::string wrapped = StartDir + "tmp.txt";
    TTextWriter out;
    if (!out.Create(wrapped)) TextFileError("create", wrapped);

    std::string_view s;
    while (in.ReadLine(s)) {
        while (s.size() > kWrapWidth) {
            // Break after the last blank in positions 2 to 79; a blank in
            // position 1 or 80 is no break point.
            std::size_t a = kWrapWidth;
            while (a > 1 && s[a - 1] != ' ') --a;
            if (a <= 1) a = PieceLength(std::string(s));
            out.WriteLine(s.substr(0, a));
            s.remove_prefix(a);
        }
        out.WriteLine(s);
    }
    out.Close();
}

}  // namespace reference
