#include "app/reference_ini.h"

#include "utils/xstrings.h"
#include "utils/xtextlines.h"

namespace reference {

namespace {

bool IsTrimmed(char c) { return static_cast<std::uint8_t>(c) <= 32; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

std::uint8_t FoldAZ(char c) { return UpCase(static_cast<std::uint8_t>(c)); }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAZ(a[i]) != FoldAZ(b[i])) return false;
    return true;
}

std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

void ReferenceIni::Parse(std::string_view bytes) {
    sections_.clear();
    std::size_t pos = 0;
    std::string_view raw;
    while (NextTextLine(bytes, pos, raw)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        if (sections_.empty()) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        sections_.back().Entries.push_back({std::string(key), std::string(StripQuotes(value))});
    }
}

std::vector<std::string> ReferenceIni::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) names.push_back(s.Name);
    return names;
}

const std::string* ReferenceIni::Find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (!SameName(s.Name, section)) continue;
        for (const Entry& e : s.Entries)
            if (SameName(e.Key, key)) return &e.Value;
        return nullptr;
    }
    return nullptr;
}

std::string ReferenceIni::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
    const std::string* v = Find(section, key);
    return v ? *v : def;
}

std::int32_t ReferenceIni::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    return StrToIntDef(ShortStr(*v), def);
}

bool ReferenceIni::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    return (*v)[0] == '1';
}

void ReferenceLoadTags(std::string_view bytes, std::vector<std::string>& sections, std::vector<TTag>& tags) {
    ReferenceIni ini;
    ini.Parse(bytes);
    sections = ini.SectionNames();
    tags.assign(sections.size(), TTag{});
    for (std::size_t d = 0; d < sections.size(); ++d) {
        const std::string& n = sections[d];
        TTag& t = tags[d];
        t.Title = Upper(ShortStr(n)).str();
        t.Start = ini.ReadString(n, "start", "");
        t.Ends = ini.ReadString(n, "end", "");
        t.Rep_Start = ini.ReadString(n, "rstart", "");
        t.Rep_End = ini.ReadString(n, "rend", "");
        t.Align = ini.ReadString(n, "align", "");
        t.Tab = ini.ReadBool(n, "tab", false);
        t.Ascii = static_cast<std::uint8_t>(static_cast<std::uint32_t>(ini.ReadInteger(n, "ascii", 0)) & 0xFF);
    }
}

namespace {

std::size_t Pick(std::mt19937& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

bool Chance(std::mt19937& rng, int percent) { return static_cast<int>(Pick(rng, 100)) < percent; }

std::string InRandomCase(std::mt19937& rng, const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'a' && c <= 'z' && Chance(rng, 40)) c = static_cast<char>(c - 32);
    return s;
}

// Bytes that the reader trims from both ends of a line, key and value.
std::string Blanks(std::mt19937& rng) {
    static const char kTrimmed[] = {' ', '\t', '\x01', '\x1f', '\0', '\x0b', '\x0c'};
    std::string s;
    while (Chance(rng, 30)) s += kTrimmed[Pick(rng, sizeof kTrimmed)];
    return s;
}

std::string RandomValue(std::mt19937& rng) {
    static const std::vector<std::string> kValues = {
        "", "1", "1yes", "0", "true", "257", "-1", "0x4F", "$1E", "2147483648", "two", "'|07'", "\" a b \"",
        "'", "''", "'a\"", "a=b", "x ; y", "**", "|15", "center", "Centered", "\xe4\xc4", "a\\"};
    std::string v = kValues[Pick(rng, kValues.size())];
    if (Chance(rng, 10)) v += static_cast<char>(Pick(rng, 256));
    return v;
}

std::string RandomLine(std::mt19937& rng, bool longSections) {
    const auto& names = RandomIniSectionNames();
    const auto& keys = RandomIniKeys();
    if (longSections && !Chance(rng, 10)) return InRandomCase(rng, keys[Pick(rng, keys.size())]) + "=" + RandomValue(rng);
    switch (Pick(rng, 10)) {
        case 0:
        case 1:
            return Blanks(rng) + "[" + InRandomCase(rng, names[Pick(rng, names.size())]) + "]" + Blanks(rng);
        case 2: {
            static const std::vector<std::string> kBroken = {"[bold", "bold]", "[x] ;c", "[", "]", "[]]", "[[]"};
            return kBroken[Pick(rng, kBroken.size())];
        }
        case 3: return Blanks(rng) + ";" + (Chance(rng, 50) ? "[link]" : "start=x");
        case 4: return Blanks(rng);
        case 5: return InRandomCase(rng, keys[Pick(rng, keys.size())]);  // no "="
        default:
            return Blanks(rng) + InRandomCase(rng, keys[Pick(rng, keys.size())]) + Blanks(rng) + "=" + Blanks(rng) +
                   RandomValue(rng) + Blanks(rng);
    }
}

}  // namespace

const std::vector<std::string>& RandomIniSectionNames() {
    static const std::vector<std::string> kNames = {"bold", "footnote", "link", "b", "", " x ", "start", "\xe4"};
    return kNames;
}

const std::vector<std::string>& RandomIniKeys() {
    static const std::vector<std::string> kKeys = {"start", "end", "rstart", "rend", "align", "tab", "ascii", "", "k"};
    return kKeys;
}

std::string RandomIniFile(std::mt19937& rng, bool longSections) {
    static const char* const kEnds[] = {"\n", "\r", "\r\n"};
    std::string file;
    for (std::size_t n = Pick(rng, longSections ? 400 : 40); n > 0; --n)
        file += RandomLine(rng, longSections) + kEnds[Pick(rng, 3)];
    if (Chance(rng, 50)) file += RandomLine(rng, longSections);  // a last line without an end
    return file;
}

}  // namespace reference
