// The one-line input field and the field editors and prompts.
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

// ---- Field editors and prompts ----------------------------------------------
// Editors for forms at fixed screen places. They share the settings below,
// which callers change between calls, and report the key that ended them in
// ExitCode and whether the value changed in Changed. Once standard input has
// ended, every editor gives up as if Esc were an ending key (ExitCode 27).

using MyString = FixedStr<80>;

extern FixedStr<80> LoChars;   // plain keys that end an editor (CR at start)
extern FixedStr<80> HiChars;   // scan codes of extended keys that end one (none at start)
extern std::uint8_t ExitCode;  // the key that ended the last editor; 0 when none did
extern std::uint8_t Attr;      // the editors' attribute (31)
extern std::uint8_t FillAttr;  // attribute of the empty part of a GetStr field (23)
extern std::uint8_t FillChar;  // filler of the empty part of a GetStr field (176)
extern bool Changed;           // whether the last editor changed its value

// The words of the first GetYN, indexed by the value.
inline constexpr char defaultYS[2][4] = {"No ", "Yes"};

// Edits a text of at most Max characters in Field columns at (X, Y), starting
// from Default: cursor keys, Home, End, Delete, Backspace, Ctrl-Y, word moves
// (scan codes 115 and 116). Mode says what may be typed: 0 digits and "-",
// 1 bytes 32..254, 2 the same with a..z upper-cased, 3 digits with "/" put in
// as a date mask; any other mode nothing. Ends on a key in LoChars or a scan
// code in HiChars and returns the text, whichever key it was.
MyString GetStr(std::uint8_t X, std::uint8_t Y, std::uint8_t Field, std::uint8_t Max, std::uint8_t Mode,
                const MyString& Default);
// GetStr in mode 0 on Start; the number text, raised to Low, then lowered to
// High.
std::int32_t GetNum(std::uint8_t X, std::uint8_t Y, std::uint8_t Field, std::uint8_t Max, std::int32_t Low,
                    std::int32_t High, std::int32_t Start);
// "No " or "Yes" at (X, Y); Enter and Space toggle; ends on LoChars/HiChars.
bool GetYN(std::uint8_t X, std::uint8_t Y, bool Start);
// "Yes" and "No " side by side in LineAttr, the chosen word in ChosenAttr;
// Space, Left and Right toggle; ends on Enter only.
bool GetYN(std::uint8_t X, std::uint8_t Y, std::uint8_t ChosenAttr, std::uint8_t LineAttr, bool Start);
// One character at (X, Y): a printable key replaces it, Esc puts the start
// back; ends on LoChars/HiChars. Changed says whether it differs from Start.
std::uint8_t GetChar(std::uint8_t X, std::uint8_t Y, std::uint8_t Start);
// Shows Text in Width columns and waits for Enter (true) or an ending key.
bool GetEnter(std::uint8_t X, std::uint8_t Y, std::uint8_t Width, const MyString& Text);
// Reads keys, a..z upper-cased, until one is among Keys; echoes it as a line
// when Echo is set.
std::uint8_t OneKey(const ShortStr& Keys, bool Echo);
