// Process-wide settings and shared state of the program, and the loader of
// the settings file "velmar.ini".
#pragma once

#include <cstdint>
#include <string>

#include "utils/xstrings.h"

// The percent bar of the status line.
struct RecPercent {
    std::uint8_t BarLength = 0;  // cells between the brackets
    std::uint8_t LoChar = 0;     // character of the cells not yet reached
    FixedStr<8> LoAttr;          // pipe colour codes before those cells
    std::uint8_t HiChar = 0;     // character of the cells reached
    FixedStr<8> HiAttr;          // pipe colour codes before those cells and each bracket
    std::uint8_t Format = 0;     // the fields from here on are set but never read
    std::uint8_t StartY = 0;
    bool Active = false;
    std::uint8_t StartX = 0;
    std::uint8_t LastPos = 0;
    std::uint8_t Reserved[3] = {};
};

// The executable's directory with a trailing "/": prefix of the document, the
// INI files, the working files and every link target.
extern std::string StartDir;
extern RecPercent Bar;
extern std::uint8_t SBarAttr;    // attribute of the status line and its prompts; 31
extern std::string HelpScreen;   // help-screen file, used as configured; ""
extern std::string SZ;           // download command; "sz"
extern std::string SZ_Param;     // its parameters; "-bf"
extern std::string SearchStr;    // last search text, shared by every pager level
extern std::string Line;         // the line being converted

// Reads the settings file into SBarAttr, HelpScreen, SZ, SZ_Param and Bar; a
// missing file leaves every value at its default.
void LoadIni(const std::string& fileName);
