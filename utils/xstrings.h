// Short-string helpers.
//
// The general library works on byte strings of at most 255 bytes (some record
// fields hold 80, 8 or 2). FixedStr models that once: every constructor,
// append and insert cuts silently at the capacity, so no caller has to.
// Positions in the helpers count from 1, as the rest of the library expects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Cap>
class FixedStr {
    static_assert(Cap >= 1 && Cap <= 255, "a short string holds at most 255 bytes");

public:
    static constexpr std::size_t Capacity = Cap;

    constexpr FixedStr() = default;
    FixedStr(const char* s) { Assign(std::string_view(s ? s : "")); }  // NOLINT: implicit on purpose
    FixedStr(std::string_view s) { Assign(s); }                         // NOLINT
    FixedStr(const std::string& s) { Assign(std::string_view(s)); }     // NOLINT
    template <std::size_t C2>
    FixedStr(const FixedStr<C2>& o) { Assign(o.view()); }  // NOLINT: cuts to this capacity

    // Byte count and raw bytes.
    std::size_t Length() const { return len_; }
    bool Empty() const { return len_ == 0; }
    const std::uint8_t* Bytes() const { return data_; }
    std::uint8_t* Bytes() { return data_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), len_}; }
    std::string str() const { return std::string(view()); }

    // 0-based access, as in C++ containers.
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }

    // 1-based access; out-of-range positions read as 0 and writes are ignored.
    std::uint8_t At(std::ptrdiff_t pos) const {
        return (pos >= 1 && static_cast<std::size_t>(pos) <= len_) ? data_[pos - 1] : 0;
    }
    void SetAt(std::ptrdiff_t pos, std::uint8_t c) {
        if (pos >= 1 && static_cast<std::size_t>(pos) <= len_) data_[pos - 1] = c;
    }
    std::uint8_t Last() const { return len_ ? data_[len_ - 1] : 0; }

    // Sets the length; growing fills with zero bytes, never past the capacity.
    void SetLength(std::size_t n) {
        n = std::min(n, Cap);
        if (n > len_) std::memset(data_ + len_, 0, n - len_);
        len_ = static_cast<std::uint8_t>(n);
    }
    void Clear() { len_ = 0; }

    FixedStr& Append(std::uint8_t c) {
        if (len_ < Cap) data_[len_++] = c;
        return *this;
    }
    FixedStr& Append(std::string_view s) {
        std::size_t n = std::min(s.size(), Cap - len_);
        if (n) std::memmove(data_ + len_, s.data(), n);
        len_ = static_cast<std::uint8_t>(len_ + n);
        return *this;
    }
    template <std::size_t C2>
    FixedStr& Append(const FixedStr<C2>& s) { return Append(s.view()); }
    FixedStr& operator+=(std::uint8_t c) { return Append(c); }
    FixedStr& operator+=(char c) { return Append(static_cast<std::uint8_t>(c)); }
    FixedStr& operator+=(std::string_view s) { return Append(s); }
    FixedStr& operator+=(const char* s) { return Append(std::string_view(s)); }
    template <std::size_t C2>
    FixedStr& operator+=(const FixedStr<C2>& s) { return Append(s.view()); }

    // Copy(pos, count): up to count bytes from pos (1-based); positions outside
    // the text give what lies inside it, possibly nothing.
    FixedStr Copy(std::ptrdiff_t pos, std::ptrdiff_t count) const {
        FixedStr r;
        if (pos < 1) pos = 1;
        if (count <= 0 || static_cast<std::size_t>(pos) > len_) return r;
        std::size_t avail = len_ - static_cast<std::size_t>(pos) + 1;
        r.Assign(view().substr(static_cast<std::size_t>(pos) - 1,
                               std::min(avail, static_cast<std::size_t>(count))));
        return r;
    }
    // Delete(pos, count): removes up to count bytes from pos; nothing when pos
    // lies outside the text or count is not positive.
    void Delete(std::ptrdiff_t pos, std::ptrdiff_t count) {
        if (pos < 1 || count <= 0 || static_cast<std::size_t>(pos) > len_) return;
        std::size_t p = static_cast<std::size_t>(pos) - 1;
        std::size_t n = std::min(static_cast<std::size_t>(count), len_ - p);
        std::memmove(data_ + p, data_ + p + n, len_ - p - n);
        len_ = static_cast<std::uint8_t>(len_ - n);
    }
    // Insert(s, pos): inserts before pos (1-based; past the end appends); the
    // result is cut at the capacity.
    void Insert(std::string_view s, std::ptrdiff_t pos) {
        if (pos < 1) pos = 1;
        std::size_t p = std::min(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(len_));
        std::size_t n = std::min(s.size(), Cap - p);            // inserted bytes that fit
        std::size_t tail = std::min<std::size_t>(len_ - p, Cap - p - n);  // old bytes kept behind them
        std::uint8_t ins[Cap];  // s may point into this string
        if (n) std::memcpy(ins, s.data(), n);
        std::memmove(data_ + p + n, data_ + p, tail);
        std::memcpy(data_ + p, ins, n);
        len_ = static_cast<std::uint8_t>(p + n + tail);
    }
    template <std::size_t C2>
    void Insert(const FixedStr<C2>& s, std::ptrdiff_t pos) { Insert(s.view(), pos); }

    // Pos(sub): 1-based position of the first exact occurrence, 0 when absent
    // or when sub is empty.
    std::ptrdiff_t Pos(std::string_view sub) const {
        if (sub.empty()) return 0;
        auto p = view().find(sub);
        return p == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(p) + 1;
    }
    std::ptrdiff_t Pos(std::uint8_t c) const {
        for (std::size_t i = 0; i < len_; ++i)
            if (data_[i] == c) return static_cast<std::ptrdiff_t>(i) + 1;
        return 0;
    }
    template <std::size_t C2>
    std::ptrdiff_t Pos(const FixedStr<C2>& sub) const { return Pos(sub.view()); }

    friend bool operator==(const FixedStr& a, const FixedStr& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedStr& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const FixedStr& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const FixedStr& a, const std::string& b) { return a.view() == std::string_view(b); }

private:
    // GCC's bounds check for 32-bit targets mistakes a long std::string's heap
    // buffer for its small in-place one once this copy is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    void Assign(std::string_view s) {
        len_ = static_cast<std::uint8_t>(std::min(s.size(), Cap));
        if (len_) std::memmove(data_, s.data(), len_);  // s may be this string's own view
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    std::uint8_t len_ = 0;
    std::uint8_t data_[Cap] = {};
};

template <std::size_t A, std::size_t B>
FixedStr<A> operator+(FixedStr<A> a, const FixedStr<B>& b) { return a.Append(b.view()); }
template <std::size_t A>
FixedStr<A> operator+(FixedStr<A> a, std::string_view b) { return a.Append(b); }
template <std::size_t A>
FixedStr<A> operator+(FixedStr<A> a, const char* b) { return a.Append(std::string_view(b)); }
template <std::size_t A>
FixedStr<A> operator+(FixedStr<A> a, std::uint8_t c) { return a.Append(c); }
template <std::size_t A>
FixedStr<A> operator+(FixedStr<A> a, char c) { return a.Append(static_cast<std::uint8_t>(c)); }

// The library's ordinary text: at most 255 bytes.
using ShortStr = FixedStr<255>;

// Lower-case hexadecimal digits indexed by Byte2Hex.
inline constexpr char HexChars[] = "0123456789abcdef";

// Case and search (only 'a'..'z' and 'A'..'Z' fold).
constexpr std::uint8_t UpCase(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }
std::uint8_t LoCase(std::uint8_t c);
ShortStr Upper(ShortStr s);
ShortStr Lower(ShortStr s);
std::int32_t CIPos(const ShortStr& sub, const ShortStr& s);
ShortStr Replace(ShortStr s, const ShortStr& oldText, const ShortStr& newText);

// Filling and cutting.
ShortStr StrRep(std::uint8_t c, std::uint8_t count);
ShortStr StrPadR(ShortStr s, std::uint8_t width, std::uint8_t fill);
ShortStr StrPadL(ShortStr s, std::uint8_t width, std::uint8_t fill);
ShortStr StrPadC(ShortStr s, std::uint8_t width, std::uint8_t fill);
ShortStr PadRight(ShortStr s, std::uint8_t fill, std::int32_t width);
ShortStr PadLeft(ShortStr s, std::uint8_t fill, std::int32_t width);

// Slashes and stripping.
ShortStr AddSlash(ShortStr s);
ShortStr NoSlash(ShortStr s);
ShortStr StripChar(ShortStr s, std::uint8_t c);
ShortStr StrStripL(ShortStr s, std::uint8_t c);
ShortStr StrStripR(ShortStr s, std::uint8_t c);
ShortStr StrStripB(ShortStr s, std::uint8_t c);
ShortStr StrStripLow(ShortStr s);

// Words split at one separator byte; a blank separator folds runs of blanks.
std::uint8_t StrWordCount(ShortStr s, std::uint8_t sep);
std::uint8_t StrWordPos(std::uint8_t n, ShortStr s, std::uint8_t sep);
ShortStr StrWordGet(std::uint8_t n, ShortStr s, std::uint8_t sep);

// Pipe codes ("|" and two bytes).
std::uint8_t StrMCILen(ShortStr s);
ShortStr StrStripMCI(ShortStr s);
ShortStr StrStripPipe(const ShortStr& s);
ShortStr Button(const ShortStr& s);

// A decimal digit byte, "0" to "9".
constexpr bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Number text: blanks/tabs, sign, optional base prefix, digits, nothing else.
std::int32_t Str2Int(const ShortStr& s);
std::int32_t StrToIntDef(const ShortStr& s, std::int32_t def);
ShortStr Int2Str(std::int32_t v);
ShortStr StrZero(std::int32_t v);
ShortStr StrComma(std::int32_t v);
ShortStr Int2Hex(std::int32_t v, std::uint8_t width);
ShortStr Byte2Hex(std::uint8_t b);

// Other.
ShortStr BoolToStr(bool b, const ShortStr& whenTrue, const ShortStr& whenFalse);
ShortStr StrWide2Str(const std::uint8_t* field, std::uint8_t length);
