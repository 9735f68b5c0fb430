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

// The name as lookups compare it: a to z folded to capitals.
std::string Folded(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(UpCase(static_cast<std::uint8_t>(c)));
    return s;
}

// The index key of a section and a folded key name: the section's position
// in a fixed-width prefix, so that no two pairs give the same key.
std::string ValueKey(std::size_t section, std::string_view foldedKey) {
    std::string k(sizeof section, '\0');
    for (std::size_t i = 0; i < sizeof section; ++i) k[i] = static_cast<char>((section >> (8 * i)) & 0xFF);
    k += foldedKey;
    return k;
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
    names_.clear();
    firstSection_.clear();
    values_.clear();
    // The section that entries go to; none before the first header and
    // under a repeated name, whose entries no lookup ever finds.
    bool collecting = false;
    std::size_t current = 0;
    std::size_t pos = 0;
    std::string_view raw;
    while (NextTextLine(bytes, pos, raw)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            names_.emplace_back(line.substr(1, line.size() - 2));
            current = names_.size() - 1;
            collecting = firstSection_.try_emplace(Folded(names_.back()), current).second;
            continue;
        }
        if (!collecting) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        values_.try_emplace(ValueKey(current, Folded(key)), StripQuotes(value));
    }
}

std::vector<std::string> TIniFile::SectionNames() const { return names_; }

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
    auto s = firstSection_.find(Folded(section));
    if (s == firstSection_.end()) return nullptr;
    auto v = values_.find(ValueKey(s->second, Folded(key)));
    return v == values_.end() ? nullptr : &v->second;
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
