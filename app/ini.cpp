#include "app/ini.h"

#include <algorithm>
#include <cerrno>
#include <utility>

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

// The name as the indexes hold it: a to z folded to capitals.
std::string Folded(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(FoldAZ(c));
    return s;
}

// The index key of a section and a key name: the section's position in a
// fixed-width prefix, so that no two pairs give the same text.
std::string LongKey(std::size_t section, std::string_view key) {
    std::string k(sizeof section, '\0');
    for (std::size_t i = 0; i < sizeof section; ++i) k[i] = static_cast<char>((section >> (8 * i)) & 0xFF);
    k += Folded(key);
    return k;
}

std::size_t CountOf(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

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
    bytes_ = std::move(bytes);
    ParseHeld();
}

void TIniFile::Parse(std::string_view bytes) {
    // Copied aside first: the bytes may be those held now.
    std::string copy(bytes);
    bytes_ = std::move(copy);
    ParseHeld();
}

void TIniFile::ParseHeld() {
    names_.clear();
    sections_.clear();
    entries_.clear();
    firstSection_.clear();
    longKeys_.clear();
    // Room for all at once, so that a large file is not copied about as
    // the lists grow: each header is a line holding "[", each entry one
    // holding "=".
    const std::size_t lines = CountOf(bytes_, '\n') + CountOf(bytes_, '\r') + 1;
    const std::size_t headers = std::min(lines, CountOf(bytes_, '['));
    names_.reserve(headers);
    sections_.reserve(headers);
    firstSection_.reserve(headers);
    entries_.reserve(std::min(lines, CountOf(bytes_, '=')));
    // Entries go to the last section only while it is the first of its name;
    // none are taken before the first header.
    bool collecting = false;
    std::size_t pos = 0;
    std::string_view raw;
    while (NextTextLine(bytes_, pos, raw)) {
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            names_.push_back(line.substr(1, line.size() - 2));
            collecting = firstSection_.try_emplace(Folded(names_.back()), sections_.size()).second;
            if (collecting) sections_.push_back({entries_.size(), 0});
            continue;
        }
        if (!collecting) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        AddEntry(key, StripQuotes(Trim(line.substr(eq + 1))));
    }
}

void TIniFile::AddEntry(std::string_view key, std::string_view value) {
    const std::size_t s = sections_.size() - 1;
    Section& section = sections_.back();
    entries_.push_back({key, value});
    ++section.Count;
    if (section.Count < kScanned + 1) return;
    // The section has just outgrown the scan: index what it holds so far.
    const std::size_t from = section.Count == kScanned + 1 ? section.First : entries_.size() - 1;
    for (std::size_t e = from; e < entries_.size(); ++e) longKeys_.try_emplace(LongKey(s, entries_[e].Key), e);
}

std::vector<std::string> TIniFile::SectionNames() const { return {names_.begin(), names_.end()}; }

const std::string_view* TIniFile::Find(std::string_view section, std::string_view key) const {
    auto found = firstSection_.find(Folded(section));
    if (found == firstSection_.end()) return nullptr;
    const Section& s = sections_[found->second];
    if (s.Count > kScanned) {
        auto e = longKeys_.find(LongKey(found->second, key));
        return e == longKeys_.end() ? nullptr : &entries_[e->second].Value;
    }
    for (std::size_t e = s.First; e < s.First + s.Count; ++e)
        if (SameName(entries_[e].Key, key)) return &entries_[e].Value;
    return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
    const std::string_view* v = Find(section, key);
    return v ? std::string(*v) : def;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const std::string_view* v = Find(section, key);
    if (!v || v->empty()) return def;
    return StrToIntDef(ShortStr(*v), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::string_view* v = Find(section, key);
    if (!v || v->empty()) return def;
    return (*v)[0] == '1';
}
