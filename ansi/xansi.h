// ANSI and pipe-code renderers that draw straight to the terminal through the
// console layer: the help-screen renderer AnsiDisplay (its parser state lives
// in each call) and the streaming writer AWrite (its parser state lives in the
// unit variables below, so one control sequence may span several calls).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_types.h"
#include "console/xcrt.h"
#include "utils/xstrings.h"

// ---- Help-screen renderer -------------------------------------------------

// PC colours for the SGR numbers 30..47, indexed by number - 30: 30..37 give
// foregrounds, 40..47 backgrounds already shifted into bits 4-6; 38 and 39 are
// unused (0). Made from xcrt's AnsiColours.
inline constexpr int ColorTableFirst = 30;
inline constexpr auto ColorTable = [] {
    std::array<std::uint8_t, 18> table{};
    for (int ansi = 0; ansi < 8; ++ansi) {
        table[ansi] = static_cast<std::uint8_t>(AnsiColours[ansi]);
        table[10 + ansi] = static_cast<std::uint8_t>(AnsiColours[ansi] << 4);
    }
    return table;
}();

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

// The pause routine of both renderers: AnsiDisplay's pace pauses and
// DispFileSpeed's pause after each line. It is xcrt's Delay; tests put a
// recorder in its place to check where and how long they pause.
extern void (*AnsiDelay)(std::uint16_t ms);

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

// ---- Screen capture, character filter, SAUCE record -----------------------

// The SAUCE record, the 128-byte metadata trailer of ANSI art files, exactly
// as it lies at the end of a file: packed, numbers little-endian, character
// fields fixed-width and not terminated.
struct __attribute__((packed)) RecSauceInfo {
    char ID[5];             // "SAUCE" in a valid record
    char Version[2];
    char Title[35];
    char Author[20];
    char Group[20];
    char Date[8];           // CCYYMMDD
    std::int32_t FileSize;  // the file's size without the record
    std::uint8_t DataType;
    std::uint8_t FileType;
    std::uint16_t TInfo1;
    std::uint16_t TInfo2;
    std::uint16_t TInfo3;
    std::uint16_t TInfo4;
    std::uint8_t Comments;  // comment lines stored before the record
    std::uint8_t TFlags;
    char TInfoS[22];        // font name
};

static_assert(sizeof(RecSauceInfo) == 128);
static_assert(offsetof(RecSauceInfo, Version) == 5 && offsetof(RecSauceInfo, Title) == 7 &&
              offsetof(RecSauceInfo, Author) == 42 && offsetof(RecSauceInfo, Group) == 62 &&
              offsetof(RecSauceInfo, Date) == 82 && offsetof(RecSauceInfo, FileSize) == 90 &&
              offsetof(RecSauceInfo, DataType) == 94 && offsetof(RecSauceInfo, FileType) == 95 &&
              offsetof(RecSauceInfo, TInfo1) == 96 && offsetof(RecSauceInfo, TInfo2) == 98 &&
              offsetof(RecSauceInfo, TInfo3) == 100 && offsetof(RecSauceInfo, TInfo4) == 102 &&
              offsetof(RecSauceInfo, Comments) == 104 && offsetof(RecSauceInfo, TFlags) == 105 &&
              offsetof(RecSauceInfo, TInfoS) == 106);
// The record is read as it lies in the file: its numbers are little-endian
// on every target.
static_assert(std::endian::native == std::endian::little);

// Three bytes; nothing in the library uses it.
struct TCoord {
    std::uint8_t X;
    std::uint8_t Y;
    std::uint8_t A;
};

// Writes rows 2..21, columns 1..79 of the image as an ANSI text file: a
// colour change before each cell whose attribute differs from the previous
// cell's (foreground, then background, built against Screen.TextAttr), the
// character byte as it is, CR LF between rows. An empty name makes no file;
// a file that cannot be written ends the program.
void SaveScreenAnsi(const ShortStr& fileName, const TConsoleImageRec& image);
// Every byte outside 32..125 becomes a blank.
ShortStr StripC(const ShortStr& text);
// Reads the last 128 bytes of the file into rec (a shorter file fills its
// start, the rest is zero), shows the title through StripC as one line and
// says whether the record begins with "SAUCE". A file that cannot be opened
// or read ends the program.
bool ReadSauceInfo(const ShortStr& fileName, RecSauceInfo& rec);
