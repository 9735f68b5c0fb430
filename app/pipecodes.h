// Pipe codes of the tag table and ANSI-aware measuring and alignment.
#pragma once

#include <cstdint>
#include <string>

// Expands "|SP" (blank), "|EQ" ("="), "|CL" (CR LF) and colour numbers 00 to
// 23 in any case; other numbers vanish, anything else stays. Once a code is
// expanded the text is cut to 255 bytes.
std::string PipeCodes(std::string S);
// The SGR sequence for colour number B, "" above 23.
std::string Pipe2Ans(std::uint8_t B);
// Whether D is number text that Str2Int reads without error.
bool IsNumber(const std::string& D);
// Length with each ESC ... "m" sequence counted as one column; an ESC that no
// "m" follows counts with all its bytes.
std::uint16_t LenStripAnsi(const std::string& S);
// Left, right and centred alignment to Len columns; a line wider than Len is
// cut to its first Len bytes (AnsiStrPadL also at exactly Len).
std::string AnsiStrPadR(const std::string& Str, std::uint8_t Len, char Ch);
std::string AnsiStrPadL(const std::string& Str, std::uint8_t Len, char Ch);
std::string AnsiStrPadC(const std::string& Str, std::uint8_t Len, char Ch);
