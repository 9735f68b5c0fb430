/*
 * Holds the program's shared settings and state with their defaults, and fills the settings from
 * an INI file through TIniFile lookups, each key falling back to the same default when it is
 * absent.
 */
#include "app/settings.h"

#include "app/ini.h"

std::string StartDir;
RecPercent Bar;
std::uint8_t SBarAttr = 31;
std::string HelpScreen;
std::string SZ = "sz";
std::string SZ_Param = "-bf";
std::string SearchStr;
std::string Line;

namespace {
// Keeps the low byte of an integer setting: 300 gives 44, and -1 gives 255.
std::uint8_t Low8(std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFF); }
}  // namespace

void LoadIni(const std::string& fileName) {
    TIniFile ini;
    ini.Load(fileName);

    SBarAttr = Low8(ini.ReadInteger("statusbar", "attribute", 31));
    HelpScreen = ini.ReadString("main", "helpscreen", "");
    SZ = ini.ReadString("zmodem", "command", "sz");
    SZ_Param = ini.ReadString("zmodem", "parameters", "-bf");
    // Read as text on purpose: a length that is present but no number gives 0.
    Bar.BarLength = Low8(Str2Int(ShortStr(ini.ReadString("progressbar", "length", "25"))));
    Bar.LoChar = Low8(ini.ReadInteger("progressbar", "lochar", 32));
    Bar.LoAttr = ini.ReadString("progressbar", "locolor", "|07");
    Bar.HiChar = Low8(ini.ReadInteger("progressbar", "hichar", 254));
    Bar.HiAttr = ini.ReadString("progressbar", "hicolor", "|15");

    // These layout fields take fixed values, whatever the file holds.
    Bar.Format = 1;
    Bar.StartY = 25;
    Bar.Active = true;
    Bar.StartX = 1;
    Bar.LastPos = 1;
}
