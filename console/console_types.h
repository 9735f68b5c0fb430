// Console records shared by the console layer, the ANSI layer and the pager.
//
// Layouts are fixed and packed (all bytes), so images copy as plain values.
// Rows and columns index from 1, as every caller counts them: Line[X] is the
// cell of column X (1..80) and Screen[Y] the line of row Y (1..50). The raw
// 0-based arrays are there for whole-record work.
#pragma once

#include <cstddef>
#include <cstdint>

// One screen cell: the attribute first, then the character byte.
struct TCharInfo {
    std::uint8_t Attributes;
    std::uint8_t UnicodeChar;

    friend bool operator==(const TCharInfo&, const TCharInfo&) = default;
};

inline constexpr int ConsoleCols = 80;
inline constexpr int ConsoleLines = 50;

// 80 cells, columns 1..80.
struct TConsoleLineRec {
    TCharInfo Cells[ConsoleCols];

    TCharInfo& operator[](std::size_t col) { return Cells[col - 1]; }
    const TCharInfo& operator[](std::size_t col) const { return Cells[col - 1]; }
    friend bool operator==(const TConsoleLineRec&, const TConsoleLineRec&) = default;
};

// 50 lines, rows 1..50. The screen uses rows 1..25; rows 26..50 only ever
// hold the blanks of full clears.
struct TConsoleScreenRec {
    TConsoleLineRec Lines[ConsoleLines];

    TConsoleLineRec& operator[](std::size_t row) { return Lines[row - 1]; }
    const TConsoleLineRec& operator[](std::size_t row) const { return Lines[row - 1]; }
    friend bool operator==(const TConsoleScreenRec&, const TConsoleScreenRec&) = default;
};

// A saved rectangle of the screen. Data is packed from its row 1, column 1
// whatever the rectangle's position: Data[L][C] is screen row Y1 + L - 1,
// column X1 + C - 1. The header holds the cursor and attribute at saving time.
struct TConsoleImageRec {
    TConsoleScreenRec Data;
    std::uint8_t CursorX;
    std::uint8_t CursorY;
    std::uint8_t CursorA;
    std::uint8_t X1;
    std::uint8_t X2;
    std::uint8_t Y1;
    std::uint8_t Y2;

    friend bool operator==(const TConsoleImageRec&, const TConsoleImageRec&) = default;
};

// A set of the numbers 1..26: bit N stands for number N. Nothing reads it.
using TMenuFormFlagsRec = std::uint32_t;

static_assert(sizeof(TCharInfo) == 2);
static_assert(sizeof(TConsoleLineRec) == 160);
static_assert(sizeof(TConsoleScreenRec) == 8000);
static_assert(sizeof(TConsoleImageRec) == 8007);
