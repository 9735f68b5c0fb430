#include "app/tags.h"

#include "app/ini.h"

std::vector<std::string> Sections;
std::vector<TTag> Tags;

void LoadTags(const std::string& F) {
    TIniFile ini;
    ini.Load(F);

    Sections = ini.SectionNames();
    Tags.assign(Sections.size(), TTag{});
    for (std::size_t d = 0; d < Sections.size(); ++d) {
        const std::string& n = Sections[d];
        TTag& t = Tags[d];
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
