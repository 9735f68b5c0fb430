#include "app/convert.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/pipecodes.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/textfile.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xstrings.h"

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

// ---- Deciding cheaply that a marker is not in a line ----------------------

// A marker's key: its length class (1, 2, 3 or more) and its first three
// bytes at most, upper-cased, hashed to one of kKeyBits bits.
constexpr std::uint32_t kKeyBits = 512;

std::uint32_t KeyOf(std::size_t length, unsigned char a, unsigned char b, unsigned char c) {
    const std::uint32_t h = (((static_cast<std::uint32_t>(length) << 8 | a) << 8 | b) << 8 | c) * 2654435761u;
    return h >> (32 - 9);
}

struct MarkerKey {
    explicit MarkerKey(std::string_view marker) {
        if (marker.empty()) return;
        present = true;
        first = static_cast<unsigned char>(marker[0]);
        const std::size_t n = std::min<std::size_t>(marker.size(), 3);
        unsigned char k[3] = {};
        for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<unsigned char>(FoldAZ(marker[i]));
        key = KeyOf(n, k[0], k[1], k[2]);
        lengthBit = static_cast<std::uint8_t>(1u << (n - 1));
    }
    bool present = false;  // an empty marker is never found
    unsigned char first = 0;
    std::uint8_t lengthBit = 0;  // its length class, as one bit
    std::uint32_t key = 0;
};

// The bytes, in either case, that begin some marker of the conversion, and
// for each the length classes of those markers: only at these bytes can a
// marker begin, so only they are looked at closely. Also the tags whose
// markers have each key, so that a line's keys name the tags that may act.
class MarkerStarts {
public:
    static constexpr std::size_t kIndexedTags = 64;

    // Tag is the marker's tag in the table, or none.
    void Add(const MarkerKey& m, std::size_t tag = kIndexedTags) {
        if (!m.present) return;
        const unsigned char upper = static_cast<unsigned char>(FoldAZ(static_cast<char>(m.first)));
        need_[upper] |= m.lengthBit;
        if (upper >= 'A' && upper <= 'Z') need_[upper + 32] |= m.lengthBit;
        if (tag < kIndexedTags) tagsOf_[m.key] |= std::uint64_t{1} << tag;
    }
    // The length classes of markers that begin with byte C; 0 for none.
    std::uint8_t Need(unsigned char c) const { return need_[c]; }
    std::uint64_t TagsOf(std::uint32_t key) const { return tagsOf_[key]; }

private:
    std::uint8_t need_[256] = {};
    std::uint64_t tagsOf_[kKeyBits] = {};
};

// A marker prepared for the case-blind search: its first 255 bytes
// upper-cased, its whole length, and its key.
struct Marker {
    explicit Marker(const std::string& marker)
        : text(marker), upper(UpperAZ(std::string_view(marker).substr(0, kShort))), length(marker.size()), key(marker) {}
    std::string text;
    std::string upper;
    std::size_t length;
    MarkerKey key;
};

// A line under conversion with what makes its searches cheap: its first 255
// bytes upper-cased (all the case-blind search sees) with the positions in
// them where a marker can begin, and the keys of the markers that could
// begin anywhere in the line. The key set only grows while the line
// changes, so it may hold more than the line but never less: a marker whose
// key is missing is not in the line, in either case.
class WorkLine {
public:
    WorkLine(std::string& text, const MarkerStarts& starts) : text_(text), starts_(starts) {}

    std::string& Text() { return text_; }

    // Counts the changes, so that a search that found nothing need not be
    // made again on the same text.
    std::uint64_t Version() const { return version_; }

    // The text was replaced as a whole.
    void Reset() {
        ++version_;
        for (std::uint64_t& w : keys_) w = 0;
        candidates_ = 0;
        startCount_ = 0;
        const std::size_t size = text_.size();
        windowLen_ = std::min(size, kShort);
        FoldBytes(window_, text_.data(), windowLen_);
        const char* t = text_.data();
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t need = starts_.Need(static_cast<unsigned char>(t[i]));
            if (!need) continue;
            if (i < windowLen_) starts_at_[startCount_++] = static_cast<std::uint8_t>(i);
            AddKeysAt(i, need);
        }
    }

    // Removed bytes at From were replaced by Inserted new ones; everything
    // after them moved.
    void Changed(std::size_t from, std::size_t removed, std::size_t inserted) {
        ++version_;
        const std::size_t oldWindow = windowLen_;
        windowLen_ = std::min(text_.size(), kShort);
        if (from < windowLen_) FoldBytes(window_ + from, text_.data() + from, windowLen_ - from);
        MoveStarts(from, removed, inserted, oldWindow);
        // A key covers three bytes: positions from two before the change to
        // its last byte are the only ones whose key the change can alter.
        const std::size_t end = std::min(from + inserted, text_.size());
        for (std::size_t i = from >= 2 ? from - 2 : 0; i < end; ++i)
            if (const std::uint8_t need = starts_.Need(static_cast<unsigned char>(text_[i]))) AddKeysAt(i, need);
    }

    bool MayHold(const MarkerKey& m) const { return m.present && (keys_[m.key >> 6] >> (m.key & 63) & 1); }

    // The first 64 tags of which a key may be in the line.
    std::uint64_t Candidates() const { return candidates_; }

    // Replaces every occurrence of the marker that lies within the first 255
    // bytes, searching again from the start after each; true when any was.
    bool ReplaceAll(const Marker& old, std::string_view with) {
        // A marker longer than the window can never lie within it.
        if (old.length > kShort || !MayHold(old.key)) return false;
        bool replaced = false;
        // Text wholly before an occurrence held none and is not changed by
        // its replacement, so the search again from the start can begin where
        // a new occurrence could first overlap the replaced text.
        std::size_t from = 0;
        for (std::size_t p; (p = Find(old, from)) != kNone;) {
            text_.replace(p, old.length, with);
            Changed(p, old.length, with.size());
            replaced = true;
            from = p >= old.length ? p - old.length + 1 : 0;
        }
        return replaced;
    }

private:
    static constexpr std::size_t kNone = std::string::npos;

    // The first occurrence at From or later that ends within the window:
    // only the positions of start bytes need a look.
    std::size_t Find(const Marker& m, std::size_t from) const {
        const char* u = m.upper.data();
        for (std::size_t k = 0; k < startCount_; ++k) {
            const std::size_t p = starts_at_[k];
            if (p < from) continue;
            if (p + m.length > windowLen_) return kNone;  // the positions only grow
            std::size_t i = 0;
            while (i < m.length && window_[p + i] == u[i]) ++i;
            if (i == m.length) return p;
        }
        return kNone;
    }

    // The start positions after a change: those before it stay, those in the
    // removed bytes go, those after it move with them, and the new bytes and
    // any that the window gained at its end are looked at.
    void MoveStarts(std::size_t from, std::size_t removed, std::size_t inserted, std::size_t oldWindow) {
        std::size_t k = 0;
        while (k < startCount_ && starts_at_[k] < from) ++k;
        std::size_t j = k;
        while (j < startCount_ && starts_at_[j] < from + removed) ++j;
        std::uint8_t moved[kShort];
        std::size_t movedCount = 0;
        for (std::size_t m = j; m < startCount_; ++m) {
            const std::size_t p = starts_at_[m] + inserted - removed;
            if (p >= windowLen_) break;
            moved[movedCount++] = static_cast<std::uint8_t>(p);
        }
        std::size_t n = k;
        const std::size_t insertedEnd = std::min(from + inserted, windowLen_);
        for (std::size_t i = from; i < insertedEnd; ++i)
            if (starts_.Need(static_cast<unsigned char>(window_[i]))) starts_at_[n++] = static_cast<std::uint8_t>(i);
        std::memcpy(starts_at_ + n, moved, movedCount);
        n += movedCount;
        // Bytes that were beyond the old window and now lie within it.
        const std::size_t gained = std::max(from + inserted, oldWindow + inserted - std::min(removed, oldWindow + inserted));
        for (std::size_t i = gained; i < windowLen_; ++i)
            if (starts_.Need(static_cast<unsigned char>(window_[i]))) starts_at_[n++] = static_cast<std::uint8_t>(i);
        startCount_ = n;
    }

    // Written on plain pointers so that the compiler can fold many bytes at once.
    static void FoldBytes(char* __restrict to, const char* __restrict from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(from[i]);
            to[i] = static_cast<char>(static_cast<unsigned char>(c - 'a') < 26 ? c - 32 : c);
        }
    }

    // The keys, of the length classes in Need, of the markers that could
    // begin at position I.
    void AddKeysAt(std::size_t i, std::uint8_t need) {
        const std::size_t size = text_.size();
        const char* t = text_.data();
        const unsigned char a = static_cast<unsigned char>(FoldAZ(t[i]));
        if (need & 1) Set(KeyOf(1, a, 0, 0));
        if (i + 1 >= size) return;
        const unsigned char b = static_cast<unsigned char>(FoldAZ(t[i + 1]));
        if (need & 2) Set(KeyOf(2, a, b, 0));
        if ((need & 4) && i + 2 < size) Set(KeyOf(3, a, b, static_cast<unsigned char>(FoldAZ(t[i + 2]))));
    }

    void Set(std::uint32_t key) {
        keys_[key >> 6] |= std::uint64_t{1} << (key & 63);
        candidates_ |= starts_.TagsOf(key);
    }

    std::string& text_;
    const MarkerStarts& starts_;
    char window_[kShort];
    std::size_t windowLen_ = 0;
    std::uint8_t starts_at_[kShort];  // ascending positions of start bytes in the window
    std::size_t startCount_ = 0;
    std::uint64_t keys_[kKeyBits / 64] = {};
    std::uint64_t version_ = 0;
    std::uint64_t candidates_ = 0;
};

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
        return !given.empty() && !ContainsNoCase(with, m.text) && m.key.present && m.length <= kShort;
    }

    const TTag& tag;
    bool footnote, link;
    std::string repEnd, repStart;
    Marker ends, start;
    MarkerKey rawStart;  // the opening marker as written, for footnotes and links
    // Whether step (c) can replace the marker at all: a replacement is given,
    // does not hold the marker, and the marker fits in the window.
    bool replacesEnd, replacesStart;
    AlignKind align;
};

// The footnote collection, created by the first footnote and kept open for
// the whole conversion instead of being opened and closed for each one.
class FootnoteCollection {
public:
    explicit FootnoteCollection(std::string path) : path_(std::move(path)) {}

    // Adds one line; false when the file cannot be opened or created, which
    // is tried again at the next footnote.
    bool Add(const std::string& text) {
        if (!open_) open_ = FileThere(path_) ? file_.Append(path_) : file_.Create(path_);
        if (!open_) return false;
        file_.WriteLine(text);
        return true;
    }

    void Close() {
        if (open_) file_.Close();
        open_ = false;
    }

private:
    std::string path_;
    TTextWriter file_;
    bool open_ = false;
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
        if (t.tag.Tab) {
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
        TLink& spare = links_.back();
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
        links_.push_back(TLink{});
    }

    // Closing marker first, then the opening one; inside a verbatim block only
    // tags that take part in blocks replace anything. True when the opening
    // marker was replaced.
    bool ReplaceMarkers(const PreparedTag& t) {
        const bool active = !inCode_ || t.tag.Ascii != 0;
        bool endReplaced = false, startReplaced = false;
        if (active && t.replacesEnd && line_.MayHold(t.ends.key)) endReplaced = line_.ReplaceAll(t.ends, t.repEnd);
        if (endReplaced && t.tag.Ascii == 2) inCode_ = false;
        if (active && t.replacesStart && line_.MayHold(t.start.key))
            startReplaced = line_.ReplaceAll(t.start, t.repStart);
        if (startReplaced && t.tag.Ascii == 1) inCode_ = true;
        return startReplaced;
    }

    // Each "|TB" becomes blanks up to the next position that is a multiple of 4.
    void ExpandTabStops() {
        if (noTabStopsAt_ == line_.Version() || !line_.MayHold(kTabStop)) return;
        for (std::size_t p = Line.find("|TB"); p != std::string::npos; p = Line.find("|TB")) {
            std::size_t l = p + 1;
            std::size_t stop = (l + 3) / 4 * 4;
            Line.replace(p, 3, stop - l, ' ');
            line_.Changed(p, 3, stop - l);
        }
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

void CopyFootnotes(const std::string& footnoteFile, TTextWriter& out) {
    TTextReader notes;
    if (!notes.Open(footnoteFile)) TextFileError("open", footnoteFile);
    out.WriteLine("");
    std::string_view line;
    while (notes.ReadLine(line)) out.WriteLine(line);
    FileErase(ShortStr(footnoteFile));
}

}  // namespace

void MakeFile(const std::string& FN, std::vector<std::uint16_t>& Tabs, std::vector<TLink>& Links) {
    if (Tabs.empty()) Tabs.push_back(0);
    if (Links.empty()) Links.push_back(TLink{});
    const std::string wrapped = StartDir + "tmp.txt";
    const std::string footnotes = StartDir + "footnotes.txt";

    // A collection left by an interrupted run would end up in this document.
    if (FileThere(footnotes)) FileErase(ShortStr(footnotes));
    WordWrapFile(FN);

    TTextReader in;
    TTextWriter out;
    if (!in.Open(FileThere(wrapped) ? wrapped : FN) || !out.Create(FN + ".ans")) OpenError();

    FootnoteCollection notes(footnotes);
    Conversion conversion(Tabs, Links, notes);
    std::string_view raw;
    while (in.ReadLine(raw)) {
        Line.assign(raw);
        conversion.ConvertLine();
        out.WriteLine(Line);
    }
    notes.Close();
    if (FileThere(footnotes)) CopyFootnotes(footnotes, out);
    if (FileThere(wrapped)) FileErase(ShortStr(wrapped));
    out.Close();
}

void WordWrapFile(const std::string& FN) {
    TTextReader in;
    if (!in.Open(FN)) TextFileError("open", FN);
    const std::string wrapped = StartDir + "tmp.txt";
    TTextWriter out;
    if (!out.Create(wrapped)) TextFileError("create", wrapped);

    std::string_view s;
    while (in.ReadLine(s)) {
        // Break after the last blank in positions 2 to 79; a blank in position
        // 1 or 80 is no break point.
        while (s.size() > kWrapWidth) {
            std::size_t a = kWrapWidth;
            while (a > 1 && s[a - 1] != ' ') --a;
            if (a <= 1) break;  // no break point: the rest goes out whole
            out.WriteLine(s.substr(0, a));
            s.remove_prefix(a);
        }
        out.WriteLine(s);
    }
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
