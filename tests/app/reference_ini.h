// The INI reader's lookups as first written, kept for the tests to check the
// program's own against on arbitrary files: every lookup scans the sections
// from the first and the keys of a section from its first, so loading a tag
// table is quadratic in its number of sections. Only the lookup structure is
// the reference's own; the line rules, the value readers and the tag
// table's loader are the program's.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/ini.h"
#include "app/tags.h"

namespace reference {

class ReferenceIni : public TIniValueReads<ReferenceIni> {
public:
    ReferenceIni() = default;
    ReferenceIni(const ReferenceIni&) = delete;  // its lists point into its own copy of the file
    ReferenceIni& operator=(const ReferenceIni&) = delete;

    void Parse(std::string_view bytes);
    std::vector<std::string> SectionNames() const;

private:
    friend class TIniValueReads<ReferenceIni>;

    struct Entry {
        std::string_view Key;
        std::string_view Value;
    };
    struct Section {
        std::string_view Name;
        std::vector<Entry> Entries;
    };
    const std::string_view* Find(std::string_view section, std::string_view key) const;

    std::string bytes_;  // the views point into it
    std::vector<Section> sections_;
};

// The tag table of a file holding bytes, loaded through ReferenceIni.
void ReferenceLoadTags(std::string_view bytes, std::vector<std::string>& sections, std::vector<TTag>& tags);

// A random INI file built to meet every rule: section names and keys from
// small pools in random case (so that they repeat), headers with blanks
// inside and around them, broken headers, entries before the first header,
// comments, quoted, empty and numeric values, keys without "=" or with an
// empty name, stray bytes, and every kind of line end. Long sections: fewer
// headers among more lines, so that sections hold dozens of entries.
std::string RandomIniFile(std::mt19937& rng, bool longSections = false);
// The section names and keys that RandomIniFile draws from, in small letters.
const std::vector<std::string>& RandomIniSectionNames();
const std::vector<std::string>& RandomIniKeys();

}  // namespace reference
