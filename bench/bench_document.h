// The benchmarks' shared input: a generated 5000-line document in the
// markup and the 16-tag table that converts it.
#pragma once

#include <cstdint>
#include <string>

#include "app/tags.h"

namespace benchdoc {

// One row of the tag table as plain constants. MakeTag turns it into a TTag, and TagTableIni turns
// it into an ini section; an empty string, a false tab or a zero ascii means the tag lacks that
// part.
struct TagDef {
    const char* title;
    const char* start;
    const char* ends;
    const char* repStart;
    const char* repEnd;
    const char* align;
    bool tab;
    std::uint8_t ascii;
};

// Sixteen tags: eight pairs of markers, special tags and line-level tags.
inline constexpr TagDef kTags[] = {
    {"TITLE", "<t>", "</t>", "|15|17", "|07|16", "center", true, 0},
    {"H2", "<h2>", "</h2>", "|14", "|07", "", true, 0},
    {"BOLD", "<b>", "</b>", "|15", "|07", "", false, 0},
    {"ITALIC", "<i>", "</i>", "|11", "|07", "", false, 0},
    {"UNDER", "<u>", "</u>", "|13", "|07", "", false, 0},
    {"RED", "<red>", "</red>", "|12", "|07", "", false, 0},
    {"GREEN", "<green>", "</green>", "|10", "|07", "", false, 0},
    {"CODE", "<code>", "", "|02", "", "", false, 1},
    {"ENDCODE", "", "</code>", "", "|07", "", false, 2},
    {"KEY", "<key>", "</key>", "|00|23", "|07|16", "", false, 3},
    {"RIGHT", "<right>", "", "|SP", "", "right", false, 0},
    {"RULE", "<hr>", "", "|08----------------------------------------|07", "", "", false, 0},
    {"QUOTE", "<q>", "</q>", "|03", "|07", "", false, 0},
    {"NOTE", "<note>", "</note>", "|06", "|07", "", false, 0},
    {"FOOTNOTE", "((", "))", "|08", "|07", "", false, 0},
    {"LINK", "[[", "]]", "|11", "|07", "", false, 0},
};

// Chapters, sections, verbatim blocks, inline tags, footnotes, tab stops and
// a link every 23 lines (line n links to "docs:page<n>.txt"). Deterministic.
inline std::string GenerateDocument() {
    const char* words[] = {"alpha", "brook", "cinder", "delta", "ember", "fjord", "garnet", "harbour",
                           "island", "juniper", "kestrel", "lantern", "meadow", "nickel", "orchard"};
    std::string doc;
    unsigned seed = 12345;
    // A linear congruential step that returns bits 16 to 30, so 0 to 32767. The fixed seed makes
    // every run produce the same document.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    bool inCode = false;
    for (int n = 1; n <= 5000; ++n) {
        std::string line;
        if (n % 100 == 1) {
            line = "<t>Chapter " + std::to_string(n / 100 + 1) + "</t>";
        } else if (n % 25 == 0) {
            line = "<h2>Section " + std::to_string(n) + "</h2>";
        } else if (n % 40 == 10) {
            line = inCode ? "</code>" : "<code>";
            inCode = !inCode;
        } else if (inCode) {
            line = "    for (int i = 0; i < <b>count</b>; ++i) total += values[i]; |TB// sum";
        } else {
            // Words are added until the line reaches 88 bytes, so each prose line ends one word
            // past that. Each word takes two draws: one picks the word, and one wraps it in a tag
            // in 4 of 12 cases.
            while (line.size() < 88) {
                std::string w = words[next() % 15];
                switch (next() % 12) {
                case 0: w = "<b>" + w + "</b>"; break;
                case 1: w = "<i>" + w + "</i>"; break;
                case 2: w = "<red>" + w + "</red>"; break;
                case 3: w = "<key>" + w + "</key>"; break;
                default: break;
                }
                line += w + " ";
            }
            if (n % 17 == 0) line += "((A footnote about " + std::string(words[n % 15]) + "))";
            if (n % 23 == 0) line += " [[docs:page" + std::to_string(n) + ".txt|see page " + std::to_string(n) + "]]";
            // The tab-stop prefix goes in front of any footnote or link already added to the line.
            if (n % 31 == 0) line = "Name|TBValue|TB" + line;
        }
        doc += line + "\n";
    }
    return doc;
}

// Copies the row field by field into a TTag; both benchmark fixtures fill Tags this way.
inline TTag MakeTag(const TagDef& d) {
    TTag t;
    t.Title = d.title;
    t.Start = d.start;
    t.Ends = d.ends;
    t.Rep_Start = d.repStart;
    t.Rep_End = d.repEnd;
    t.Align = d.align;
    t.Tab = d.tab;
    t.Ascii = d.ascii;
    return t;
}

// The same table as the program's "velmar_tags.ini".
inline std::string TagTableIni() {
    // Writes one section per tag and only the keys whose values are set. For example, CODE gives
    // start=<code>, rstart=|02 and ascii=1.
    std::string ini;
    for (const TagDef& d : kTags) {
        ini += std::string("[") + d.title + "]\n";
        auto key = [&ini](const char* k, const std::string& v) {
            if (!v.empty()) ini += std::string(k) + "=" + v + "\n";
        };
        key("start", d.start);
        key("end", d.ends);
        key("rstart", d.repStart);
        key("rend", d.repEnd);
        key("align", d.align);
        key("tab", d.tab ? "1" : "");
        key("ascii", d.ascii ? std::to_string(d.ascii) : "");
        ini += "\n";
    }
    return ini;
}

}  // namespace benchdoc
