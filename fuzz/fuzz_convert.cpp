// Conversion of arbitrary documents, compared with the plain reference
// conversion, and the alignment helpers on each line. An input holding a
// zero byte gives the tag table (as the text of velmar_tags.ini) before it
// and the document after it; any other input is a document for a fixed table.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/convert.h"
#include "app/pipecodes.h"
#include "app/reference_convert.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/textfile.h"
#include "utils/xfileio.h"

namespace {

// Builds a TTag field by field, taking the values in this order: title, start text, end text,
// replacement start, replacement end, alignment, tab flag and Ascii value.
TTag MakeTag(const char* title, const char* start, const char* ends, const char* rs, const char* re,
             const char* align, bool tab, std::uint8_t ascii) {
    TTag t;
    t.Title = title;
    t.Start = start;
    t.Ends = ends;
    t.Rep_Start = rs;
    t.Rep_End = re;
    t.Align = align;
    t.Tab = tab;
    t.Ascii = ascii;
    return t;
}

// The tag table used for every input without a zero byte. Setup fills it once, and each run copies
// it into Tags.
std::vector<TTag> FixedTags;

// Registered with atexit. It removes the three files a run can write, then the directory, which
// rmdir removes only once it is empty.
void RemoveScratch() {
    for (const char* f : {"doc.txt", "doc.txt.ans", "velmar_tags.ini"}) unlink((StartDir + f).c_str());
    rmdir(StartDir.c_str());
}

// Makes a fresh directory for each process and points StartDir at it. The trailing slash is needed
// because every path here is built by appending a file name.
void Setup() {
    char tmpl[] = "/tmp/velmar-fuzz-convert-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    StartDir = std::string(tmpl) + "/";
    std::atexit(RemoveScratch);
    // The table mixes alignment words in differing case, tags with and without end texts, a start
    // that is a prefix of another ("*" and "* "), and Ascii values 0 to 3.
    FixedTags = {
        MakeTag("TITLE", "<t>", "</t>", "|15|17", "|07|16", "center", true, 0),
        MakeTag("BOLD", "**", "**", "|14", "|07", "", false, 0),
        MakeTag("ITALIC", "__", "//", "|13", "|07", "", false, 0),
        MakeTag("CODE", "<code>", "", "|02", "", "", false, 1),
        MakeTag("ENDCODE", "", "</code>", "", "|07", "", false, 2),
        MakeTag("RIGHT", ">>", "", "|SP", "", "RIGHT", false, 0),
        MakeTag("LEFT", "<<", "", "|03", "", "left", true, 3),
        MakeTag("ODD", "~~", "", "|EQ", "", "middle", false, 0),
        MakeTag("BREAK", "<br>", "", "|CL", "", "", false, 0),
        MakeTag("ITEM", "* ", "", "|TB-|SP", "", "", false, 0),
        MakeTag("FOOTNOTE", "((", "))", "|08", "|07", "", false, 0),
        MakeTag("LINK", "{", "}", "|11", "|07", "", false, 0),
    };
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (!ReadTextFile(path, bytes)) std::abort();
    return bytes;
}

void WriteAll(const std::string& path, std::string_view bytes) {
    TTextWriter out;
    if (!out.Create(path)) std::abort();
    out.WriteLine(bytes);
    out.Close();
}

// For each of the three padders, a line whose visible length is under 80 must come back with
// exactly 80 visible characters, so a visible length of 75 gains 5. A line over 80 must come back
// as its first 80 bytes. A line of exactly 80 is not checked.
void CheckAlignment(const std::string& line) {
    std::uint16_t n = LenStripAnsi(line);
    for (std::string (*pad)(const std::string&, std::uint8_t, char) : {AnsiStrPadR, AnsiStrPadL, AnsiStrPadC}) {
        std::string r = pad(line, 80, ' ');
        if (n < 80 && LenStripAnsi(r) != 80) std::abort();
        if (n > 80 && r != line.substr(0, 80)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initializer runs Setup once, on the first input.
    static bool ready = (Setup(), true);
    (void)ready;
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    // The first zero byte splits the input and is itself dropped. For "[B]\0text", the tag file
    // gets "[B]" and the document is "text".
    const std::size_t split = doc.find('\0');
    if (split == std::string_view::npos) {
        Tags = FixedTags;
    } else {
        WriteAll(StartDir + "velmar_tags.ini", doc.substr(0, split));
        LoadTags(StartDir + "velmar_tags.ini");
        doc.remove_prefix(split + 1);
    }

    std::size_t pos = 0;
    std::string_view line;
    // Every line of the document, however it ends, goes through the alignment checks and through
    // PipeCodes, whose result is not used.
    while (NextTextLine(doc, pos, line)) {
        CheckAlignment(std::string(line));
        (void)PipeCodes(std::string(line));
    }

    const std::string fn = StartDir + "doc.txt";
    WriteAll(fn, doc);
    // Each vector starts with one start value, and the conversion must leave its last element
    // equal to that value.
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
    MakeFile(fn, tabs, links);
    if (tabs.back() != 0 || !(links.back() == TLink{})) std::abort();
    // The conversion must leave no tmp.txt or footnotes.txt behind in StartDir, and it must
    // produce the .ans file.
    if (Exists(StartDir + "tmp.txt") || Exists(StartDir + "footnotes.txt") || !Exists(fn + ".ans")) std::abort();
    const std::string converted = ReadAll(fn + ".ans");

    std::vector<std::uint16_t> plainTabs{0};
    std::vector<TLink> plainLinks{TLink{}};
    // The reference writes the same .ans file, so the first result is read beforehand and compared
    // afterwards. Both sets of vectors start alike, so equality also covers every entry the two
    // conversions append.
    reference::ReferenceMakeFile(fn, plainTabs, plainLinks);
    if (ReadAll(fn + ".ans") != converted || plainTabs != tabs || plainLinks != links) std::abort();
    return 0;
}
