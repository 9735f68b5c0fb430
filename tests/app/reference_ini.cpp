/*
 * Parses INI text into an ordered list of sections, each with its entries in file order, and
 * answers lookups by scanning that list, so the program's tag loader can run on it through
 * ReferenceLoadTags. Every name and value is a view into the object's own copy of the bytes. The
 * second half builds random INI text from small pools of section names, keys, values, blanks and
 * line ends. Every choice is drawn from the one generator it is given, so a seed fixes the whole
 * file.
 */
#include "app/reference_ini.h"

namespace reference {

void ReferenceIni::Parse(std::string_view bytes) {
    // The copy comes first because the views that NextIniLine hands back must point into bytes_,
    // which lives as long as the object; each Parse replaces whatever an earlier one held.
    bytes_.assign(bytes);
    sections_.clear();
    std::size_t pos = 0;
    TIniLine line;
    while (NextIniLine(bytes_, pos, line)) {
        // An entry before the first header has no section and is dropped. A repeated header name
        // opens a second section instead of adding to the first.
        if (line.Header) sections_.push_back({line.Name, {}});
        else if (!sections_.empty()) sections_.back().Entries.push_back({line.Name, line.Value});
    }
}

std::vector<std::string> ReferenceIni::SectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) names.emplace_back(s.Name);
    return names;
}

// Only the first section whose name matches is searched: if it lacks the key the answer is null,
// even when a later section of that name holds it. Within that section the first matching key
// wins.
const std::string_view* ReferenceIni::Find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (!SameIniName(s.Name, section)) continue;
        for (const Entry& e : s.Entries)
            if (SameIniName(e.Key, key)) return &e.Value;
        return nullptr;
    }
    return nullptr;
}

void ReferenceLoadTags(std::string_view bytes, std::vector<std::string>& sections, std::vector<TTag>& tags) {
    ReferenceIni ini;
    ini.Parse(bytes);
    TagsFromIni(ini, sections, tags);
}

namespace {

// Uniform over 0 to n - 1; n must not be zero, and every call here passes a positive count or a
// nonempty pool.
std::size_t Pick(std::mt19937& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

// Draws 0 to 99 and compares, so with percent 40 the draws 0 to 39 give true.
bool Chance(std::mt19937& rng, int percent) { return static_cast<int>(Pick(rng, 100)) < percent; }

// Each small ASCII letter turns capital with a 40% chance by subtracting 32, so 'b' (98) becomes
// 'B' (66); all other bytes stay.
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
    // One draw in ten adds a single arbitrary byte from 0 to 255.
    if (Chance(rng, 10)) v += static_cast<char>(Pick(rng, 256));
    return v;
}

std::string RandomLine(std::mt19937& rng, bool longSections) {
    const auto& names = RandomIniSectionNames();
    const auto& keys = RandomIniKeys();
    // With long sections, nine lines in ten are bare entries with no blanks, so headers are rare
    // and sections grow long.
    if (longSections && !Chance(rng, 10)) return InRandomCase(rng, keys[Pick(rng, keys.size())]) + "=" + RandomValue(rng);
    // Ten even cases: two give headers, four give padded entries, and one each gives a broken
    // header, a comment, a blank line and a key without "=".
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
    // The count is 0 to 399 or 0 to 39, so the file can be empty.
    for (std::size_t n = Pick(rng, longSections ? 400 : 40); n > 0; --n)
        file += RandomLine(rng, longSections) + kEnds[Pick(rng, 3)];
    if (Chance(rng, 50)) file += RandomLine(rng, longSections);  // a last line without an end
    return file;
}

}  // namespace reference
