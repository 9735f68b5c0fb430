// The tag table: one tag per section of "velmar_tags.ini", in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/xstrings.h"

struct TTag {
    std::string Title;      // section name upper-cased (a to z), from its first 255 bytes
    std::string Start;      // opening marker
    std::string Ends;       // closing marker
    std::string Rep_Start;  // replaces the opening marker
    std::string Rep_End;    // replaces the closing marker
    FixedStr<8> Align;      // "RIGHT", "LEFT" or "CENTER" in any case; anything else pads nothing
    bool Tab = false;       // lines where the tag applied go into the tab index
    std::uint8_t Ascii = 0; // 0 none, 1 opens a verbatim block, 2 closes it, others take part only
};

// The section names as written, in file order (repeated and empty ones too).
extern std::vector<std::string> Sections;
extern std::vector<TTag> Tags;

// Reads the tag table at F into Sections and Tags; a missing file gives no tags.
void LoadTags(const std::string& F);

// The tag table that an INI reader holds (TIniFile, or one with the same
// lookups), one tag per section name.
template <class Ini>
void TagsFromIni(const Ini& ini, std::vector<std::string>& sections, std::vector<TTag>& tags) {
    sections = ini.SectionNames();
    tags.assign(sections.size(), TTag{});
    for (std::size_t d = 0; d < sections.size(); ++d) {
        const std::string& n = sections[d];
        TTag& t = tags[d];
        t.Title = Upper(ShortStr(n)).str();
        // Keys come from the first section of this name, also for a repeated one.
        t.Start = ini.ReadString(n, "start", "");
        t.Ends = ini.ReadString(n, "end", "");
        t.Rep_Start = ini.ReadString(n, "rstart", "");
        t.Rep_End = ini.ReadString(n, "rend", "");
        t.Align = ini.ReadString(n, "align", "");
        t.Tab = ini.ReadBool(n, "tab", false);
        t.Ascii = static_cast<std::uint8_t>(static_cast<std::uint32_t>(ini.ReadInteger(n, "ascii", 0)) & 0xFF);
    }
}
