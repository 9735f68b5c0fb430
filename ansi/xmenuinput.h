// One-line input field.
#pragma once

#include <cstdint>

#include "utils/xstrings.h"

// Lets the user type one line at the cursor: at most Max characters taken from
// Legal, shown in Field columns (the tail of a longer text), each shown as
// Mask unless Mask is 0, in attribute Attr. Enter returns the text (never
// empty); Esc returns Default cut to Max characters. The cursor ends at column
// 1 of the next row and the attribute is put back.
ShortStr Input(const ShortStr& Default, const ShortStr& Legal, std::uint8_t Mask,
               std::uint8_t Field, std::uint8_t Max, std::uint8_t Attr);
