#include "app/ini.h"

#include <cerrno>

#include "app/textfile.h"
#include "utils/xstrings.h"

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

void TIniFile::Load(const std::string& path) {
    std::string bytes;
    if (!ReadTextFile(path, bytes)) {
        // Only a file that is not there is skipped; one that exists must be readable.
        if (errno != ENOENT && errno != ENOTDIR) TextFileError("open", path);
        bytes.clear();
    }
    Parse(bytes);
}

void TIniFile::Parse(std::string_view bytes) {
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
        if (sections_.empty()) continue;  // before the first header
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        sections_.back().Entries.push_back({std::string(key), std::string(StripQuotes(value))});
    }
}

std::vector<std::string> TIniFile::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.Name);
    return names;
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (!SameName(s.Name, section)) continue;
        // Only the first section of a name is ever searched.
        for (const Entry& e : s.Entries)
            if (SameName(e.Key, key)) return &e.Value;
        return nullptr;
    }
    return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
    const std::string* v = Find(section, key);
    return v ? *v : def;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    return StrToIntDef(ShortStr(*v), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::string* v = Find(section, key);
    if (!v || v->empty()) return def;
    return (*v)[0] == '1';
}
