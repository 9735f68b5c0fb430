// Markup conversion: word wrap, tag replacement, verbatim blocks, tab stops,
// alignment, footnotes, links and the tab index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One recorded link.
struct TLink {
    std::uint16_t Pos = 0;  // line of the converted document that holds it, from 1
    std::string Link;       // target: relative to StartDir, ":" standing for "/"
    std::string Name;       // display name

    friend bool operator==(const TLink&, const TLink&) = default;
};

// Converts the document FN into its converted file (ConvertedName) through
// the tag table, and records one pager level's tab index and link list. Each
// list holds its entries followed by one empty spare element; entries are
// added by filling the spare and appending a new one (an empty list first
// gets its spare); lines past the page image's last (MaxImageLines) get no
// entry. Uses the working files of workfiles.h in StartDir and erases both
// before it returns, also when the program ends in the middle. Each file it
// writes is made afresh (CreateAfresh) and read back through the descriptor
// it was written through. When the document cannot be read or a file
// cannot be made, it returns why, with nothing of the conversion left;
// otherwise it returns an empty text. When converted is given, the converted
// file's descriptor goes there, positioned at its start, for the caller to
// read and close; otherwise the file is closed.
std::string MakeFile(const std::string& FN, std::vector<std::uint16_t>& Tabs, std::vector<TLink>& Links,
                     int* converted = nullptr);

// Writes FN word-wrapped at 79 bytes to the word-wrapped copy, made afresh
// in StartDir (the program ends when that fails): a line longer
// than that is broken after its last blank in positions 2 to 79; when there is
// none, a piece of at most 79 bytes that ends neither inside a pipe code nor
// inside an escape sequence is cut from its front. What remains is wrapped
// the same way, so no line of the copy is longer than 79 bytes.
void WordWrapFile(const std::string& FN);

// Replaces every occurrence of AOld (without regard to case) that lies in the
// first 255 bytes of ALine by ANew; nothing when ANew contains AOld. True when
// anything was replaced. ALine is never cut.
bool ReplaceTag(std::string& ALine, const std::string& AOld, const std::string& ANew);

// Adds Str and LF at the end of FN, creating it when missing; false when the
// file cannot be opened or created.
bool AppendText(const std::string& FN, const std::string& Str);

// Copies InFile to OutFile line by line, each line cut to 255 bytes and with
// Old replaced by New without regard to case. Ends the program like MakeFile
// when a file cannot be opened.
void ReplaceInFile(const std::string& InFile, const std::string& OutFile, const std::string& Old,
                   const std::string& New);
