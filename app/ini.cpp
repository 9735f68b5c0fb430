#include "app/ini.h"

#include <cerrno>
#include <utility>

#include "app/textfile.h"
#include "utils/xstrings.h"
#include "utils/xtextlines.h"

namespace {

bool IsTrimmed(char c) { return static_cast<std::uint8_t>(c) <= 32; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The name as the indexes hold it: a to z folded to capitals.
std::string Folded(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(UpCase(static_cast<std::uint8_t>(c)));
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

}  // namespace

bool NextIniLine(std::string_view bytes, std::size_t& pos, TIniLine& line) {
    std::string_view raw;
    while (NextTextLine(bytes, pos, raw)) {
        const std::string_view text = Trim(raw);
        if (text.empty() || text.front() == ';') continue;
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            line = {true, text.substr(1, text.size() - 2), {}};
            return true;
        }
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(text.substr(0, eq));
        if (key.empty()) continue;
        line = {false, key, StripQuotes(Trim(text.substr(eq + 1)))};
        return true;
    }
    return false;
}

bool SameIniName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCase(static_cast<std::uint8_t>(a[i])) != UpCase(static_cast<std::uint8_t>(b[i]))) return false;
    return true;
}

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
    // Room for the lists at once, from a count of the lines that are headers
    // and entries (a bare "[" or "=" is neither): lists left to grow cost
    // repeated loads of a table twice the time, in faulting in the memory
    // they grow into, where the count costs about a tenth.
    TIniLine line;
    std::size_t headers = 0, entries = 0;
    for (std::size_t pos = 0; NextIniLine(bytes_, pos, line);) {
        if (line.Header) ++headers;
        else if (headers > 0) ++entries;
    }
    names_.reserve(headers);
    sections_.reserve(headers);
    firstSection_.reserve(headers);
    entries_.reserve(entries);
    // Entries go to the last section only while it is the first of its name;
    // none are taken before the first header.
    bool collecting = false;
    std::size_t pos = 0;
    while (NextIniLine(bytes_, pos, line)) {
        if (line.Header) {
            names_.push_back(line.Name);
            collecting = firstSection_.try_emplace(Folded(line.Name), sections_.size()).second;
            if (collecting) sections_.push_back({entries_.size(), 0});
        } else if (collecting) {
            AddEntry(line.Name, line.Value);
        }
    }
}

void TIniFile::AddEntry(std::string_view key, std::string_view value) {
    const std::size_t s = sections_.size() - 1;
    Section& section = sections_.back();
    entries_.push_back({key, value});
    ++section.Count;
    if (section.Count < kMaxScannedEntries + 1) return;
    // The section has just outgrown the scan: index what it holds so far.
    const std::size_t from = section.Count == kMaxScannedEntries + 1 ? section.First : entries_.size() - 1;
    for (std::size_t e = from; e < entries_.size(); ++e) longKeys_.try_emplace(LongKey(s, entries_[e].Key), e);
}

std::vector<std::string> TIniFile::SectionNames() const { return {names_.begin(), names_.end()}; }

const std::string_view* TIniFile::Find(std::string_view section, std::string_view key) const {
    auto found = firstSection_.find(Folded(section));
    if (found == firstSection_.end()) return nullptr;
    const Section& s = sections_[found->second];
    if (s.Count > kMaxScannedEntries) {
        auto e = longKeys_.find(LongKey(found->second, key));
        return e == longKeys_.end() ? nullptr : &entries_[e->second].Value;
    }
    for (std::size_t e = s.First; e < s.First + s.Count; ++e)
        if (SameIniName(entries_[e].Key, key)) return &entries_[e].Value;
    return nullptr;
}
