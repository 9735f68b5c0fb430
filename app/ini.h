// The INI reader of the settings file and the tag table.
//
// Rules, in short: lines end at LF, CR or CR LF and are trimmed of bytes 0 to
// 32; a leading ";" makes a comment; "[name]" starts a section whose name is
// the bytes between the brackets, untrimmed; later lines are entries split at
// the first "=" into a trimmed key and value; lines before the first header
// define nothing. Names compare without regard to the case of a to z, and a
// repeated section or key is always found at its first occurrence. There is
// no continuation line, and a byte-order mark is not removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/xstrings.h"

// One header or entry line of an INI file, as the rules read it.
struct TIniLine {
    bool Header = false;     // a section header; else an entry
    std::string_view Name;   // the header's name, or the entry's key
    std::string_view Value;  // the entry's value, without its quotes
};

// The next header or entry of bytes from pos on, past the lines that are
// neither; false once bytes are used up. Entries before the first header
// come too: the reader drops them.
bool NextIniLine(std::string_view bytes, std::size_t& pos, TIniLine& line);

// Whether two names are the same without regard to the case of a to z.
bool SameIniName(std::string_view a, std::string_view b);

// The value readers of an INI reader, over its Find(section, key): the value
// of the first matching key of the first matching section, or nullptr.
template <class Reader>
class TIniValueReads {
public:
    // A value of two or more bytes inside matching quotes loses them. A key
    // present with an empty value gives "".
    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const {
        const std::string_view* v = Self().Find(section, key);
        return v ? std::string(*v) : def;
    }
    // Number text as Str2Int reads it; the default when missing, empty or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
        const std::string_view* v = Self().Find(section, key);
        if (!v || v->empty()) return def;
        return StrToIntDef(ShortStr(*v), def);
    }
    // True when the value's first byte is "1"; the default when missing or empty.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const {
        const std::string_view* v = Self().Find(section, key);
        if (!v || v->empty()) return def;
        return (*v)[0] == '1';
    }

private:
    const Reader& Self() const { return static_cast<const Reader&>(*this); }
};

class TIniFile : public TIniValueReads<TIniFile> {
public:
    TIniFile() = default;
    // Its lists point into its own copy of the file.
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // Reads the file whole. A missing file reads as one with no sections; a
    // file that exists but cannot be read stops the program.
    void Load(const std::string& path);
    // Parses bytes as the contents of an INI file, replacing what was held.
    void Parse(std::string_view bytes);

    // Every section header in file order, repeated and empty names included.
    std::vector<std::string> SectionNames() const;

private:
    friend class TIniValueReads<TIniFile>;

    // Names and values are views into bytes_, the file as read.
    struct Entry {
        std::string_view Key;  // as written
        std::string_view Value;
    };
    // A section that lookups can find: the first of its name. Its entries
    // lie together in entries_, in file order; a repeated key stays, and
    // the scan finds its first occurrence.
    struct Section {
        std::size_t First = 0;
        std::size_t Count = 0;
    };
    // A section of at most this many entries is scanned; a longer one is
    // looked up through longKeys_, so that no lookup costs more than the
    // length of its names and a few comparisons, whatever the file holds.
    static constexpr std::size_t kMaxScannedEntries = 8;

    // The value of the first matching key of the first matching section, or nullptr.
    const std::string_view* Find(std::string_view section, std::string_view key) const;
    // Parses bytes_ into the lists and indexes below.
    void ParseHeld();
    void AddEntry(std::string_view key, std::string_view value);

    std::string bytes_;
    // Every header as written, in file order.
    std::vector<std::string_view> names_;
    std::vector<Section> sections_;
    std::vector<Entry> entries_;
    // Folded section name -> its section in sections_. Entries of a later
    // section of the same name are dropped while parsing: no lookup finds them.
    std::unordered_map<std::string, std::size_t> firstSection_;
    // The section's position and the folded key -> its first entry, for the
    // sections longer than kMaxScannedEntries.
    std::unordered_map<std::string, std::size_t> longKeys_;
};
