// The parameters of an ESC [ sequence, read one way by every interpreter of
// this layer: the page image (xwikiviewer), the help-screen renderer and the
// streaming writer (xansi). A parameter text is the bytes the sequence
// collected (digits, ";" and "?"); its numbers are read from a position on,
// in place, so that a long text costs its length once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/xstrings.h"

inline constexpr std::int32_t MaxAnsiParameter = 2147483647;

// The bytes an ESC [ sequence collects as its parameter text.
constexpr bool IsAnsiParameter(std::uint8_t c) { return IsDigit(c) || c == ';' || c == '?'; }

// The digits of text from pos on while the value stays within 2147483647
// (none give 0); pos is left on the byte that stopped them, which is the
// digit that would have passed the limit when there is one.
constexpr std::int32_t TakeAnsiDigits(std::string_view text, std::size_t& pos) {
    std::int32_t value = 0;
    while (pos < text.size() && IsDigit(static_cast<std::uint8_t>(text[pos]))) {
        const std::int32_t digit = text[pos] - '0';
        if (value > (MaxAnsiParameter - digit) / 10) break;
        value = value * 10 + digit;
        ++pos;
    }
    return value;
}

// The next number of a parameter text: its digits as TakeAnsiDigits reads
// them, and the one byte that stopped them (a separator, anything else, or
// the digit that would have passed the limit) is passed over too.
constexpr std::int32_t TakeAnsiParameter(std::string_view text, std::size_t& pos) {
    const std::int32_t value = TakeAnsiDigits(text, pos);
    if (pos < text.size()) ++pos;
    return value;
}

// Reads the numbers of a parameter text left to right, in place.
class AnsiParamReader {
public:
    constexpr explicit AnsiParamReader(std::string_view text) : text_(text) {}
    // Nothing left to read; Next then gives 0.
    constexpr bool AtEnd() const { return pos_ >= text_.size(); }
    constexpr std::int32_t Next() { return TakeAnsiParameter(text_, pos_); }
    // The bytes read so far.
    constexpr std::size_t Position() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// What a move's count or a position stands for: a missing parameter (read
// as 0, or -1 where the streaming writer marks it) and 0 count as 1.
constexpr std::int32_t AnsiCount(std::int32_t n) { return n < 1 ? 1 : n; }
