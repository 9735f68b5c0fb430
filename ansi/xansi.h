// ANSI and pipe-code renderers that draw straight to the terminal through the
// console layer: the help-screen renderer AnsiDisplay (its parser state lives
// in each call) and the streaming writer AWrite (its parser state lives in the
// unit variables below, so one control sequence may span several calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/xstrings.h"

// ---- Help-screen renderer -------------------------------------------------

// PC colours for the SGR numbers 30..47, indexed by number - 30: 30..37 give
// foregrounds, 40..47 backgrounds already shifted into bits 4-6; 38 and 39 are
// unused.
inline constexpr int ColorTableFirst = 30;
inline constexpr std::uint8_t ColorTable[18] = {
    0, 4, 2, 6, 1, 5, 3, 7, 0, 0, 0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70,
};

// Draws a file of text, ANSI sequences and pipe colour codes at the cursor.
// While it draws: Esc stops, "*" sets the pace to 20, "+" and "-" change it
// by 3, "/" takes it from the second command-line argument. A positive pace
// pauses 6 ms on every byte whose block position is a multiple of it.
void AnsiDisplay(const ShortStr& fileName);
void AnsiDisplay(const ShortStr& fileName, std::int32_t pace);

// SGR text for pipe colour 0..23 (empty for others); colours 0..7 also carry
// the background of attr.
ShortStr xAnsi_Color(std::uint8_t color, std::uint8_t attr);
// Shortest SGR text from Screen.TextAttr to pipe colour 0..23; draws nothing.
ShortStr Pipe2Ansi(std::uint8_t color);

// ---- Streaming writer -----------------------------------------------------

inline constexpr int AnsiMaxParams = 10;

extern bool AnsiEscape;          // the byte before was ESC
extern bool AnsiBracket;         // inside ESC "[" ... final byte
extern std::string AnsiBuffer;   // digits of the parameter being read
extern std::uint8_t AnsiCnt;     // number of that parameter, 1..10
// Parameters 1..10 of the current sequence at indexes 0..9; -1: not given.
extern std::int32_t AnsiParams[AnsiMaxParams];
extern std::uint16_t AnsiXY;     // saved cursor: low byte column, high byte row

// Feeds text to the streaming interpreter; plain runs go out with Write,
// control sequences are carried out as console operations.
void AWrite(std::string_view text);
// Carries out one control sequence whose parameters stand in AnsiParams.
void AnsiCommand(std::uint8_t finalByte);
// Plays a text file through AWrite, at once or line by line with a pause of
// pace milliseconds after each line (Esc stops, "*", "+", "-", "/" change it).
void DispFile(const ShortStr& fileName);
void DispFileSpeed(const ShortStr& fileName, std::int32_t pace);
