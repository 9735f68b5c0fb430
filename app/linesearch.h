// The conversion's fast marker search: a line under conversion indexed by
// the bytes at which a marker can begin, so that most searches are settled
// by a bit test and the rest look only at those positions. Used by the
// conversion alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/xstrings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linesearch {

inline constexpr std::size_t kShort = 255;  // what the library's case-blind search sees

// A marker's key: its length class (1, 2, 3 or more) and its first three
// bytes at most, upper-cased, hashed to one of kKeyBits bits.
// 512 bits pay: a line's key set is 64 bytes to clear per line, and a line's
// keys seldom set a marker's bit by chance; fewer bits let more markers pass
// the bit test in vain, more cost clearing time and room in the tags per key.
inline constexpr unsigned kKeyBitsLog2 = 9;
inline constexpr std::uint32_t kKeyBits = 1u << kKeyBitsLog2;

inline std::uint32_t KeyOf(std::size_t length, unsigned char a, unsigned char b, unsigned char c) {
    // A multiplicative hash mixes best into its top bits: those are the key.
    const std::uint32_t h = (((static_cast<std::uint32_t>(length) << 8 | a) << 8 | b) << 8 | c) * 2654435761u;
    return h >> (32 - kKeyBitsLog2);
}

struct MarkerKey {
    explicit MarkerKey(std::string_view marker) {
        if (marker.empty()) return;
        present = true;
        first = static_cast<unsigned char>(marker[0]);
        const std::size_t n = std::min<std::size_t>(marker.size(), 3);
        unsigned char k[3] = {};
        for (std::size_t i = 0; i < n; ++i) k[i] = UpCase(static_cast<unsigned char>(marker[i]));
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
        const unsigned char upper = UpCase(m.first);
        if (lengthClasses_[upper] == 0 && byteCount_ < kVectorBytes + 1) {
#if defined(__SSE2__)
            if (byteCount_ < kVectorBytes) splat_[byteCount_] = _mm_set1_epi8(static_cast<char>(upper));
#endif
            ++byteCount_;
        }
        lengthClasses_[upper] |= m.lengthBit;
        if (upper >= 'A' && upper <= 'Z') lengthClasses_[upper + 32] |= m.lengthBit;
        if (tag < kIndexedTags) tagsOf_[m.key] |= std::uint64_t{1} << tag;
    }
    // The length classes of markers that begin with byte C, one bit each; 0 for none.
    std::uint8_t LengthClassesOf(unsigned char c) const { return lengthClasses_[c]; }
    std::uint64_t TagsOf(std::uint32_t key) const { return tagsOf_[key]; }

    // Appends to Out the positions from Begin to End (at most 255) of
    // upper-cased bytes S at which a marker can begin, and returns their
    // number. S must be readable 16 bytes past End.
    std::size_t Collect(const char* s, std::size_t begin, std::size_t end, std::uint8_t* out) const {
        std::size_t n = 0;
#if defined(__SSE2__)
        // The start bytes are few in any sensible table: comparing 16 bytes
        // with each of them at once beats a table look-up per byte.
        if (byteCount_ <= kVectorBytes) {
            for (std::size_t i = begin; i < end; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                __m128i hit = _mm_setzero_si128();
                for (std::size_t b = 0; b < byteCount_; ++b) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, splat_[b]));
                unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
                if (end - i < 16) mask &= (1u << (end - i)) - 1;
                for (; mask != 0; mask &= mask - 1)
                    out[n++] = static_cast<std::uint8_t>(i + static_cast<std::size_t>(std::countr_zero(mask)));
            }
            return n;
        }
#endif
        for (std::size_t i = begin; i < end; ++i) {
            out[n] = static_cast<std::uint8_t>(i);
            n += lengthClasses_[static_cast<unsigned char>(s[i])] != 0;
        }
        return n;
    }

private:
    // The vector scan pays up to this many start bytes: 16 bytes then take
    // at most 12 compares and 12 ors, against the table's 16 look-ups and stores.
    static constexpr std::size_t kVectorBytes = 12;
#if defined(__SSE2__)
    __m128i splat_[kVectorBytes];  // each distinct upper-cased start byte in every lane
#endif
    std::size_t byteCount_ = 0;  // how many there are, counted up to one past kVectorBytes
    std::uint8_t lengthClasses_[256] = {};
    std::uint64_t tagsOf_[kKeyBits] = {};
};

// A marker prepared for the case-blind search: its text, its first 255
// bytes upper-cased, and its key.
struct Marker {
    explicit Marker(const std::string& marker)
        : text(marker), upper(Upper(ShortStr(marker)).str()), key(marker) {
        const std::size_t n = std::min<std::size_t>(upper.size(), 8);
        std::memcpy(&head, upper.data(), n);
        std::memset(&headMask, 0xff, n);
    }
    std::string text;
    std::string upper;
    MarkerKey key;
    // Its first 8 bytes upper-cased, and which bytes of them it has: most
    // candidates fail or pass on one comparison of 8 bytes.
    std::uint64_t head = 0;
    std::uint64_t headMask = 0;
};

// A replacement text prepared once for the conversion's markers: its bytes
// upper-cased, the offsets in it at which a marker can begin, and the keys of
// the markers that could begin at those offsets and lie wholly inside it.
// Putting it into a line then takes no scan of its bytes: only the keys at
// the two bytes before it and at its last two bytes, which reach into the
// line around it, are worked out there. Made per tag when the table is
// prepared, and for each call of the plain ReplaceAll. On the bench
// document a conversion runs 11 % fewer instructions with it (19.5 to 17.4
// million, callgrind); it costs a copy and a few offsets and keys per
// replacement text, and a ReplaceTag call prepares its text each time.
struct Replacement {
    Replacement() = default;
    Replacement(std::string with, const MarkerStarts& starts) : text(std::move(with)) {
        const std::size_t size = text.size();
        upper.resize(size);
        for (std::size_t i = 0; i < size; ++i) upper[i] = static_cast<char>(UpCase(static_cast<unsigned char>(text[i])));
        // The offsets whose keys reach past the text are left to the line.
        const std::size_t inner = size >= 2 ? size - 2 : 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t classes = starts.LengthClassesOf(static_cast<unsigned char>(text[i]));
            if (classes == 0) continue;
            if (i < inner) {
                edge = startOffsets.size() + 1;
                const auto a = static_cast<unsigned char>(upper[i]), b = static_cast<unsigned char>(upper[i + 1]);
                if (classes & 1) AddKey(KeyOf(1, a, 0, 0), starts);
                if (classes & 2) AddKey(KeyOf(2, a, b, 0), starts);
                if (classes & 4) AddKey(KeyOf(3, a, b, static_cast<unsigned char>(upper[i + 2])), starts);
            }
            startOffsets.push_back(static_cast<std::uint32_t>(i));
        }
    }

    std::string text;
    std::string upper;
    std::vector<std::uint32_t> startOffsets;  // ascending
    std::size_t edge = 0;                     // the index of the first offset in the last two bytes
    std::vector<std::uint32_t> innerKeys;     // of the markers that could begin before those
    std::uint64_t innerCandidates = 0;        // the tags of those keys

private:
    void AddKey(std::uint32_t key, const MarkerStarts& starts) {
        innerKeys.push_back(key);
        innerCandidates |= starts.TagsOf(key);
    }
};

// A line under conversion with what makes its searches cheap. After Reset
// and after every Changed, these hold:
// - the window is the line's first windowLen_ = min(size, 255) bytes with a
//   to z upper-cased: all that the case-blind search sees;
// - startPositions_ holds each position in the window whose byte begins some
//   marker, once, in ascending order;
// - the key set holds the key of every marker that could begin at any start
//   byte of the line, and the candidates the tags of those keys. Both only
//   grow until the next Reset, so they may hold more than the line but never
//   less: a marker whose key is missing is not in the line, in either case.
class WorkLine {
public:
    WorkLine(std::string& text, const MarkerStarts& starts) : text_(text), starts_(starts) {}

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
        Refold(0);
        const char* t = text_.data();
        // The start positions in the window first, then their keys.
        const std::size_t n = starts_.Collect(window_, 0, windowLen_, startPositions_);
        startCount_ = n;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t p = startPositions_[k];
            AddKeysAt(p, starts_.LengthClassesOf(static_cast<unsigned char>(t[p])));
        }
        AddKeysIn(windowLen_, size);
    }

    // Removed bytes at From were replaced by Inserted new ones; everything
    // after them moved.
    // FirstStart is a guess at the index of the first start position at or
    // after From (0 when none is at hand); a good one saves walking to it.
    void Changed(std::size_t from, std::size_t removed, std::size_t inserted, std::size_t firstStart = 0) {
        ++version_;
        const std::size_t oldWindow = windowLen_;
        windowLen_ = std::min(text_.size(), kShort);
        if (from < windowLen_) RefoldChange(from, removed, inserted, oldWindow, nullptr);
        MoveStarts(from, removed, inserted, oldWindow, firstStart, nullptr);
        // A key covers three bytes: positions from two before the change to
        // its last byte are the only ones whose key the change can alter.
        const std::size_t end = std::min(from + inserted, text_.size());
        AddKeysIn(from >= 2 ? from - 2 : 0, end);
    }

    bool MayHold(const MarkerKey& m) const { return m.present && (keys_[m.key >> 6] >> (m.key & 63) & 1); }

    // The first 64 tags of which a key may be in the line.
    std::uint64_t Candidates() const { return candidates_; }

    // Replaces every occurrence of the marker that lies within the first 255
    // bytes, searching again from the start after each; true when any was.
    bool ReplaceAll(const Marker& old, std::string_view with) {
        if (old.text.size() > kShort || !MayHold(old.key)) return false;
        return ReplaceAll(old, Replacement(std::string(with), starts_));
    }

    // The same with a replacement prepared for this line's markers.
    bool ReplaceAll(const Marker& old, const Replacement& with) {
        // A marker longer than the window can never lie within it.
        if (old.text.size() > kShort || !MayHold(old.key)) return false;
        bool replaced = false;
        // Text wholly before an occurrence held none and is not changed by
        // its replacement, so the search again from the start can begin where
        // a new occurrence could first overlap the replaced text.
        // The start positions before the occurrence stay where they were,
        // so the search goes on from the index of the one found, less those
        // at From or after.
        std::size_t k = 0;
        for (std::size_t p; (p = Find(old, k)) != kNone;) {
            text_.replace(p, old.text.size(), with.text);
            Inserted(p, old.text.size(), with, k);
            replaced = true;
            const std::size_t from = p >= old.text.size() ? p - old.text.size() + 1 : 0;
            while (k > 0 && startPositions_[k - 1] >= from) --k;
        }
        return replaced;
    }

    // For checks of the invariants above: the window, its start positions,
    // and whether this line's key set and candidates hold all of other's.
    std::string_view Window() const { return {window_, windowLen_}; }
    std::span<const std::uint8_t> StartPositions() const { return {startPositions_, startCount_}; }
    bool KeysCover(const WorkLine& other) const {
        for (std::size_t w = 0; w < kKeyBits / 64; ++w)
            if ((keys_[w] & other.keys_[w]) != other.keys_[w]) return false;
        return (candidates_ & other.candidates_) == other.candidates_;
    }

private:
    static constexpr std::size_t kNone = std::string::npos;

    // Changed for Removed bytes at From replaced by With, whose folded bytes,
    // start offsets and inner keys are known.
    void Inserted(std::size_t from, std::size_t removed, const Replacement& with, std::size_t firstStart) {
        ++version_;
        const std::size_t oldWindow = windowLen_;
        windowLen_ = std::min(text_.size(), kShort);
        if (from < windowLen_) RefoldChange(from, removed, with.text.size(), oldWindow, with.upper.data());
        MoveStarts(from, removed, with.text.size(), oldWindow, firstStart, &with);
        const char* t = text_.data();
        for (std::size_t i = from >= 2 ? from - 2 : 0; i < from; ++i) AddKeysAt(i, starts_.LengthClassesOf(static_cast<unsigned char>(t[i])));
        for (std::uint32_t key : with.innerKeys) keys_[key >> 6] |= std::uint64_t{1} << (key & 63);
        candidates_ |= with.innerCandidates;
        for (std::size_t k = with.edge; k < with.startOffsets.size(); ++k) {
            const std::size_t i = from + with.startOffsets[k];
            AddKeysAt(i, starts_.LengthClassesOf(static_cast<unsigned char>(t[i])));
        }
    }

    // The first occurrence that ends within the window at the start
    // positions from index K on: only they need a look. K is left at the
    // index of the occurrence.
    std::size_t Find(const Marker& m, std::size_t& k) const {
        const char* u = m.upper.data();
        for (; k < startCount_; ++k) {
            const std::size_t p = startPositions_[k];
            if (p + m.text.size() > windowLen_) return kNone;  // the positions only grow
            std::uint64_t w;
            std::memcpy(&w, window_ + p, sizeof w);
            if (((w ^ m.head) & m.headMask) != 0) continue;
            if (m.text.size() <= 8 || std::memcmp(window_ + p + 8, u + 8, m.text.size() - 8) == 0) return p;
        }
        return kNone;
    }

    // The start positions after a change, kept ascending: those before From
    // stay (up to index k), those in the removed bytes go (up to index j),
    // and in their place come, in this order, the positions in the inserted
    // bytes, those after them moved by inserted - removed while they stay in
    // the window, and the positions in the bytes the window gained at its end.
    // The inserted bytes' positions come from With's offsets when it is given.
    void MoveStarts(std::size_t from, std::size_t removed, std::size_t inserted, std::size_t oldWindow,
                    std::size_t firstStart, const Replacement* with) {
        std::size_t k = std::min(firstStart, startCount_);
        while (k > 0 && startPositions_[k - 1] >= from) --k;
        while (k < startCount_ && startPositions_[k] < from) ++k;
        std::size_t j = k;
        while (j < startCount_ && startPositions_[j] < from + removed) ++j;
        std::uint8_t moved[kShort];
        std::size_t movedCount = 0;
        for (std::size_t m = j; m < startCount_; ++m) {
            const std::size_t p = startPositions_[m] + inserted - removed;
            if (p >= windowLen_) break;
            moved[movedCount++] = static_cast<std::uint8_t>(p);
        }
        std::size_t n = k;
        const std::size_t insertedEnd = std::min(from + inserted, windowLen_);
        if (from < insertedEnd && with != nullptr) {
            for (std::uint32_t offset : with->startOffsets) {
                if (from + offset >= insertedEnd) break;
                startPositions_[n++] = static_cast<std::uint8_t>(from + offset);
            }
        } else if (from < insertedEnd) {
            n += starts_.Collect(window_, from, insertedEnd, startPositions_ + n);
        }
        std::memcpy(startPositions_ + n, moved, movedCount);
        n += movedCount;
        // The first position the old window did not hold: where its end lies
        // now, or just after the inserted bytes when the removal reached past it.
        const std::size_t gained = oldWindow >= from + removed ? oldWindow - removed + inserted : from + inserted;
        if (gained < windowLen_) n += starts_.Collect(window_, gained, windowLen_, startPositions_ + n);
        startCount_ = n;
    }

    // The window from position From on taken from the text again, upper-cased.
    void Refold(std::size_t from) { FoldBytes(window_ + from, text_.data() + from, windowLen_ - from); }

    // The window after a change at From: the folded bytes after the removed
    // ones move with the text, so only the inserted bytes and those the
    // window gained at its end are folded again.
    // Folded, when given, holds the inserted bytes upper-cased.
    void RefoldChange(std::size_t from, std::size_t removed, std::size_t inserted, std::size_t oldWindow,
                      const char* folded) {
        const std::size_t to = std::min(from + inserted, windowLen_);
        const std::size_t source = from + removed;
        std::size_t kept = 0;
        if (source < oldWindow && to < windowLen_) kept = std::min(oldWindow - source, windowLen_ - to);
        if (kept != 0 && source != to) std::memmove(window_ + to, window_ + source, kept);
        if (folded != nullptr)
            std::memcpy(window_ + from, folded, to - from);
        else
            FoldBytes(window_ + from, text_.data() + from, to - from);
        const std::size_t tail = to + kept;
        FoldBytes(window_ + tail, text_.data() + tail, windowLen_ - tail);
    }

    // Written on plain pointers so that the compiler can fold many bytes at once.
    static void FoldBytes(char* __restrict to, const char* __restrict from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(from[i]);
            to[i] = static_cast<char>(static_cast<unsigned char>(c - 'a') < 26 ? c - 32 : c);
        }
    }

    // The keys of the markers that could begin at positions Begin to End:
    // in the window its start bytes are found as the start positions are,
    // past it a block at a time without a branch.
    void AddKeysIn(std::size_t begin, std::size_t end) {
        const char* t = text_.data();
        const std::size_t inWindow = std::min(end, windowLen_);
        if (begin < inWindow) {
            std::uint8_t at[kShort];
            const std::size_t n = starts_.Collect(window_, begin, inWindow, at);
            for (std::size_t k = 0; k < n; ++k) AddKeysAt(at[k], starts_.LengthClassesOf(static_cast<unsigned char>(t[at[k]])));
            begin = inWindow;
        }
        while (begin < end) {
            std::size_t at[64];
            std::size_t n = 0;
            const std::size_t stop = std::min(end, begin + 64);
            for (std::size_t i = begin; i < stop; ++i) {
                at[n] = i;
                n += starts_.LengthClassesOf(static_cast<unsigned char>(t[i])) != 0;
            }
            for (std::size_t k = 0; k < n; ++k) AddKeysAt(at[k], starts_.LengthClassesOf(static_cast<unsigned char>(t[at[k]])));
            begin = stop;
        }
    }

    // The keys, of the length classes in LengthClasses, of the markers that
    // could begin at position I.
    void AddKeysAt(std::size_t i, std::uint8_t lengthClasses) {
        const std::size_t size = text_.size();
        const unsigned char* t = reinterpret_cast<const unsigned char*>(text_.data());
        const unsigned char a = UpCase(t[i]);
        if (lengthClasses & 1) Set(KeyOf(1, a, 0, 0));
        if (i + 1 >= size) return;
        const unsigned char b = UpCase(t[i + 1]);
        if (lengthClasses & 2) Set(KeyOf(2, a, b, 0));
        if ((lengthClasses & 4) && i + 2 < size) Set(KeyOf(3, a, b, UpCase(t[i + 2])));
    }

    void Set(std::uint32_t key) {
        keys_[key >> 6] |= std::uint64_t{1} << (key & 63);
        candidates_ |= starts_.TagsOf(key);
    }

    std::string& text_;
    const MarkerStarts& starts_;
    // The window and room for reading 16 bytes at any of its positions.
    static constexpr std::size_t kWindowRoom = 256 + 16;
    char window_[kWindowRoom] = {};
    std::size_t windowLen_ = 0;
    std::uint8_t startPositions_[kShort];  // of the start bytes in the window, ascending
    std::size_t startCount_ = 0;
    std::uint64_t keys_[kKeyBits / 64] = {};
    std::uint64_t version_ = 0;
    std::uint64_t candidates_ = 0;
};

}  // namespace linesearch
