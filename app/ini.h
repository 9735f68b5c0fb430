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

class TIniFile {
public:
    // Reads the file whole. A missing file reads as one with no sections; a
    // file that exists but cannot be read stops the program.
    void Load(const std::string& path);
    // Parses bytes as the contents of an INI file, replacing what was held.
    void Parse(std::string_view bytes);

    // Every section header in file order, repeated and empty names included.
    std::vector<std::string> SectionNames() const;

    // A value of two or more bytes inside matching quotes loses them. A key
    // present with an empty value gives "".
    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
    // Number text as Str2Int reads it; the default when missing, empty or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    // True when the value's first byte is "1"; the default when missing or empty.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

private:
    // The value of the first matching key of the first matching section, or nullptr.
    const std::string* Find(std::string_view section, std::string_view key) const;

    // Every header as written, in file order.
    std::vector<std::string> names_;
    // Folded section name -> the position in names_ of its first header.
    std::unordered_map<std::string, std::size_t> firstSection_;
    // The position of a first section and a folded key -> the value of the
    // key's first entry there. Only what a lookup can find is kept: entries of
    // a repeated section, and repeated keys, are dropped while parsing, so
    // that each lookup costs the length of its names whatever the file holds.
    std::unordered_map<std::string, std::string> values_;
};
