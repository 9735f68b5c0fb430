/*
 * Byte-string helpers over ShortStr for case, search and replace, padding, stripping, word
 * splitting, "|" colour codes and number text. Every function takes its strings by value or const
 * reference and returns a new ShortStr, so the caller's text is never changed; the word functions
 * consume their own copy from the front, one separator at a time. Both number readers go through
 * ReadNumber, and Int2Str and StrComma share the digit extraction of DecimalDigits. Positions
 * passed to Pos, Copy, Delete and At are 1-based, while operator[] indexes from 0.
 */
#include "utils/xstrings.h"

#include <optional>

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kPipe = '|';

// Deletes the run of c that starts at pos (1-based).
void DeleteRun(ShortStr& s, std::ptrdiff_t pos, std::uint8_t c) {
    // end stops at the first byte that is not c or past the last byte, so a pos on any other byte
    // deletes zero bytes.
    std::ptrdiff_t end = pos;
    while (end <= static_cast<std::ptrdiff_t>(s.Length()) && s.At(end) == c) ++end;
    s.Delete(pos, end - pos);
}

// Value of a digit in the given base, or -1.
int DigitValue(std::uint8_t c, int base) {
    // The -1 start also passes the final test, so an unknown byte stays -1; a letter beyond the
    // base, such as 'A' in base 10 (value 10), is rejected there too.
    int v = -1;
    if (IsDigit(c)) v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The number-text reader behind Str2Int and StrToIntDef: nothing when the
// text is not a number.
std::optional<std::int32_t> ReadNumber(const ShortStr& s) {
    const std::size_t n = s.Length();
    std::size_t i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    // After optional blanks or tabs and one sign, a prefix picks the base: "$", "x" or "0x" for
    // 16, "%" for 2, "&" for 8; text that ends here, such as "-" or "$", is no number.
    if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && s[i] == '%') {
        base = 2;
        ++i;
    } else if (i < n && s[i] == '&') {
        base = 8;
        ++i;
    }
    if (i >= n) return std::nullopt;

    // Decimal is signed 32-bit; the other bases may fill all 32 bits.
    const std::uint64_t limit = base != 10 ? 0xFFFFFFFFull : negative ? 2147483648ull : 2147483647ull;
    // The limit is checked after each digit, so an overflow stops at once: "2147483648" fails but
    // "-2147483648" passes, and any other byte, a trailing blank included, makes the whole text
    // fail.
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        int d = DigitValue(s[i], base);
        if (d < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (value > limit) return std::nullopt;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Non-decimal values may use all 32 bits and are negated in unsigned arithmetic: "$FFFFFFFF"
    // gives -1, and so does "-$1".
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

// Decimal digits of |v|, most significant first, into out; returns the count.
std::size_t DecimalDigits(std::int32_t v, char (&out)[10]) {
    // For -2147483648 the unsigned negation gives 2147483648, which still fits the ten digits.
    std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    char rev[10];
    std::size_t n = 0;
    do {
        rev[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    for (std::size_t k = 0; k < n; ++k) out[k] = rev[n - 1 - k];
    return n;
}

}  // namespace

// ---- Case and search ------------------------------------------------------

std::uint8_t LoCase(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }

ShortStr Upper(ShortStr s) {
    for (std::size_t i = 0; i < s.Length(); ++i) s[i] = UpCase(s[i]);
    return s;
}

ShortStr Lower(ShortStr s) {
    for (std::size_t i = 0; i < s.Length(); ++i) s[i] = LoCase(s[i]);
    return s;
}

std::int32_t CIPos(const ShortStr& sub, const ShortStr& s) {
    // Both texts are upper-cased first, so the search ignores case; the result is the 1-based
    // position or 0.
    return static_cast<std::int32_t>(Upper(s).Pos(Upper(sub)));
}

ShortStr Replace(ShortStr s, const ShortStr& oldText, const ShortStr& newText) {
    // A new text holding the old one would be replaced forever.
    if (CIPos(oldText, newText) != 0) return s;
    // Every pass searches from the start again, so occurrences formed by a
    // replacement together with its neighbours are replaced too.
    for (std::int32_t p = CIPos(oldText, s); p != 0; p = CIPos(oldText, s)) {
        // Example: replacing "ab" by "b" in "aab" first finds position 2 and gives "ab"; the next
        // pass finds that at 1 and leaves "b".
        s.Delete(p, static_cast<std::ptrdiff_t>(oldText.Length()));
        s.Insert(newText, p);
    }
    return s;
}

// ---- Filling and cutting --------------------------------------------------

ShortStr StrRep(std::uint8_t c, std::uint8_t count) {
    ShortStr r;
    for (unsigned i = 0; i < count; ++i) r += c;
    return r;
}

ShortStr StrPadR(ShortStr s, std::uint8_t width, std::uint8_t fill) {
    // Longer text keeps its first width bytes; shorter text gets fill appended up to width.
    if (s.Length() > width) return s.Copy(1, width);
    while (s.Length() < width) s += fill;
    return s;
}

ShortStr StrPadL(ShortStr s, std::uint8_t width, std::uint8_t fill) {
    // Text as long as width or longer keeps its first width bytes; otherwise fill goes in front.
    if (s.Length() >= width) return s.Copy(1, width);
    return StrRep(fill, static_cast<std::uint8_t>(width - s.Length())) + s;
}

ShortStr StrPadC(ShortStr s, std::uint8_t width, std::uint8_t fill) {
    if (s.Length() > width) return s.Copy(1, width);
    const std::size_t space = width - s.Length();
    // An odd spare count puts the extra fill on the right: "ab" in width 5 gets one fill before
    // and two after.
    const std::size_t front = space / 2;
    return StrRep(fill, static_cast<std::uint8_t>(front)) + s +
           StrRep(fill, static_cast<std::uint8_t>(space - front));
}

ShortStr PadRight(ShortStr s, std::uint8_t fill, std::int32_t width) {
    // Unlike StrPadR, width is 32-bit: a width of 0 or below gives an empty string, and padding
    // stops at the string's capacity.
    if (width <= 0) return {};
    while (static_cast<std::int32_t>(s.Length()) < width && s.Length() < ShortStr::Capacity) s += fill;
    return s.Copy(1, width);
}

ShortStr PadLeft(ShortStr s, std::uint8_t fill, std::int32_t width) {
    if (width <= 0) return {};
    if (static_cast<std::int32_t>(s.Length()) < width) {
        // The fill count is taken against at most 255 so that it fits StrRep's byte count; a text
        // longer than width keeps its first width bytes.
        const std::int32_t missing = std::min<std::int32_t>(width, 255) - static_cast<std::int32_t>(s.Length());
        s = StrRep(fill, static_cast<std::uint8_t>(missing)) + s;
    }
    return s.Copy(1, width);
}

// ---- Slashes and stripping ------------------------------------------------

ShortStr AddSlash(ShortStr s) {
    if (s.Last() != '/') s += '/';  // cut silently on a full string
    return s;
}

ShortStr NoSlash(ShortStr s) {
    if (s.Last() == '/') s.SetLength(s.Length() - 1);
    return s;
}

ShortStr StripChar(ShortStr s, std::uint8_t c) {
    ShortStr r;
    for (std::size_t i = 0; i < s.Length(); ++i)
        if (s[i] != c) r += s[i];
    return r;
}

ShortStr StrStripL(ShortStr s, std::uint8_t c) {
    std::size_t n = 0;
    while (n < s.Length() && s[n] == c) ++n;
    s.Delete(1, static_cast<std::ptrdiff_t>(n));
    return s;
}

ShortStr StrStripR(ShortStr s, std::uint8_t c) {
    std::size_t n = s.Length();
    while (n > 0 && s[n - 1] == c) --n;
    s.SetLength(n);
    return s;
}

ShortStr StrStripB(ShortStr s, std::uint8_t c) { return StrStripR(StrStripL(s, c), c); }

ShortStr StrStripLow(ShortStr s) {
    ShortStr r;
    for (std::size_t i = 0; i < s.Length(); ++i)
        if (s[i] >= 32) r += s[i];
    return r;
}

// ---- Words ------------------------------------------------------------------

std::uint8_t StrWordCount(ShortStr s, std::uint8_t sep) {
    // With a blank separator, leading blanks are dropped and each run of blanks counts once; any
    // other separator counts at every occurrence, so "a,,b" has 3 words.
    if (sep == kBlank) s = StrStripL(s, kBlank);
    if (s.Empty()) return 0;
    std::uint8_t count = 1;  // a byte, as callers expect: 256 words read as 0
    for (std::ptrdiff_t p = s.Pos(sep); p != 0; p = s.Pos(sep)) {
        ++count;
        if (sep == kBlank) DeleteRun(s, p, kBlank);
        else s.Delete(p, 1);
    }
    return count;
}

std::uint8_t StrWordPos(std::uint8_t n, ShortStr s, std::uint8_t sep) {
    std::size_t pos = 1;
    for (unsigned word = 1; word < n; ++word) {
        std::ptrdiff_t p = s.Pos(sep);
        if (p == 0) break;
        const std::size_t before = s.Length();
        s.Delete(1, p);
        // The separator and the run of it that follows are removed, and pos grows by the bytes
        // removed: for "ab  cd" and n=2 the pass removes four bytes, giving 5, the position of
        // "c". With fewer than n words the last word found is used; n of 0 or 1 gives 1.
        DeleteRun(s, 1, sep);
        pos += before - s.Length();
    }
    return static_cast<std::uint8_t>(pos);
}

ShortStr StrWordGet(std::uint8_t n, ShortStr s, std::uint8_t sep) {
    // Leading blanks are skipped and a blank run is one separator, so word 2 of "  a   b" is "b";
    // other separators delimit empty words too. Too few words give an empty string, and n of 0
    // acts as 1.
    if (sep == kBlank) s = StrStripL(s, kBlank);
    for (unsigned word = 1; word < n; ++word) {
        std::ptrdiff_t p = s.Pos(sep);
        if (p == 0) return {};
        if (sep == kBlank)
            while (p < static_cast<std::ptrdiff_t>(s.Length()) && s.At(p + 1) == kBlank) ++p;
        s.Delete(1, p);
    }
    std::ptrdiff_t p = s.Pos(sep);
    return p == 0 ? s : s.Copy(1, p - 1);
}

// ---- Pipe codes -------------------------------------------------------------

std::uint8_t StrMCILen(ShortStr s) {
    // A "|" with fewer than two bytes after it is visible text.
    for (std::ptrdiff_t p = s.Pos(kPipe); p != 0 && p + 2 <= static_cast<std::ptrdiff_t>(s.Length());
         p = s.Pos(kPipe))
        s.Delete(p, 3);
    // Each "|" followed by at least two bytes is removed with them, so "|07Hi" measures 2; a "|"
    // within the last two bytes ends the search and counts as text.
    return static_cast<std::uint8_t>(s.Length());
}

ShortStr StrStripMCI(ShortStr s) {
    // Every "|" is deleted together with the two bytes after it, whatever they are, so "|99x"
    // becomes "x".
    for (std::ptrdiff_t p = s.Pos(kPipe); p != 0; p = s.Pos(kPipe)) s.Delete(p, 3);
    return s;
}

ShortStr StrStripPipe(const ShortStr& s) {
    ShortStr r;
    std::size_t i = 0;
    const std::size_t n = s.Length();
    while (i < n) {
        if (s[i] == kPipe && i + 2 < n) {
            ShortStr code = s.Copy(static_cast<std::ptrdiff_t>(i) + 2, 2);
            // The test goes through the number reader on purpose: "|+7" or
            // "|$F" are colour codes as much as "|07" and "|15" are.
            const std::int32_t v = Str2Int(code);
            // Codes "00" and those reading as 1 to 23 are dropped; others such as "|24" or "|AB"
            // (no number, so 0) stay as written, and a "|" within the last two bytes is copied as
            // text.
            if (!(code == "00" || (v >= 1 && v <= 23))) {
                r += kPipe;
                r += code;
            }
            i += 3;
        } else {
            r += s[i++];
        }
    }
    return r;
}

ShortStr Button(const ShortStr& s) {
    // The first byte of s goes between two fixed byte sequences after the codes "|00|23", then
    // "|07|16" and the rest of s follow; an empty s gives the frame alone.
    ShortStr r("|00|23\xC3\x9D");
    if (!s.Empty()) r += s[0];
    r += "\xC3\x9E|07|16";
    r += s.Copy(2, 255);
    return r;
}

// ---- Numbers ----------------------------------------------------------------

std::int32_t Str2Int(const ShortStr& s) { return ReadNumber(s).value_or(0); }

std::int32_t StrToIntDef(const ShortStr& s, std::int32_t def) { return ReadNumber(s).value_or(def); }

ShortStr Int2Str(std::int32_t v) {
    char digits[10];
    const std::size_t n = DecimalDigits(v, digits);
    ShortStr r;
    if (v < 0) r += '-';
    r += std::string_view(digits, n);
    return r;
}

ShortStr StrZero(std::int32_t v) {
    ShortStr s = Int2Str(v);
    // A single-digit text gains a leading "0" (7 gives "07"); longer texts keep their first two
    // bytes.
    return s.Length() == 1 ? ShortStr("0") + s : s.Copy(1, 2);
}

ShortStr StrComma(std::int32_t v) {
    char digits[10];
    const std::size_t n = DecimalDigits(v, digits);
    ShortStr r;
    if (v < 0) r += '-';
    for (std::size_t k = 0; k < n; ++k) {
        // A comma goes before each digit whose remaining count is a multiple of 3: 1234567 gives
        // "1,234,567" and -1000 gives "-1,000".
        if (k != 0 && (n - k) % 3 == 0) r += ',';
        r += static_cast<std::uint8_t>(digits[k]);
    }
    return r;
}

ShortStr Int2Hex(std::int32_t v, std::uint8_t width) {
    // The bits are taken unsigned, so a negative value shows as its 32-bit pattern, eight digits
    // for -1; width pads with "0", so 16 with width 4 gives "0010".
    std::uint32_t u = static_cast<std::uint32_t>(v);
    char rev[8];
    std::size_t n = 0;
    do {
        rev[n++] = HexChars[u & 15u];
        u >>= 4;
    } while (u != 0);
    // A width too small for the digits gives all of them.
    ShortStr r = StrRep('0', n < width ? static_cast<std::uint8_t>(width - n) : 0);
    while (n > 0) r += static_cast<std::uint8_t>(rev[--n]);
    return r;
}

ShortStr Byte2Hex(std::uint8_t b) {
    ShortStr r;
    r += static_cast<std::uint8_t>(HexChars[b >> 4]);
    r += static_cast<std::uint8_t>(HexChars[b & 15]);
    return r;
}

// ---- Other ------------------------------------------------------------------

ShortStr BoolToStr(bool b, const ShortStr& whenTrue, const ShortStr& whenFalse) { return b ? whenTrue : whenFalse; }

ShortStr StrWide2Str(const std::uint8_t* field, std::uint8_t length) {
    if (field == nullptr) return {};
    // Stops at length bytes or the first zero byte, whichever comes first; a null field gives an
    // empty string.
    std::size_t n = 0;
    while (n < length && field[n] != 0) ++n;
    return ShortStr(std::string_view(reinterpret_cast<const char*>(field), n));
}
