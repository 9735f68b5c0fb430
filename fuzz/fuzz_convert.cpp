// Conversion of arbitrary documents through a fixed tag table, and the
// alignment helpers on each line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/convert.h"
#include "app/pipecodes.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/textfile.h"
#include "utils/xfileio.h"

namespace {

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

void RemoveScratch() {
    for (const char* f : {"doc.txt", "doc.txt.ans"}) unlink((StartDir + f).c_str());
    rmdir(StartDir.c_str());
}

void Setup() {
    char tmpl[] = "/tmp/velmar-fuzz-convert-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    StartDir = std::string(tmpl) + "/";
    std::atexit(RemoveScratch);
    Tags = {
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
    static bool ready = (Setup(), true);
    (void)ready;
    std::string_view doc(reinterpret_cast<const char*>(data), size);

    std::size_t pos = 0;
    std::string_view line;
    while (NextTextLine(doc, pos, line)) {
        CheckAlignment(std::string(line));
        (void)PipeCodes(std::string(line));
    }

    const std::string fn = StartDir + "doc.txt";
    {
        TTextWriter out;
        if (!out.Create(fn)) std::abort();
        out.WriteLine(doc);
        out.Close();
    }
    std::vector<std::uint16_t> tabs{0};
    std::vector<TLink> links{TLink{}};
    MakeFile(fn, tabs, links);
    if (tabs.back() != 0 || !(links.back() == TLink{})) std::abort();
    if (Exists(StartDir + "tmp.txt") || Exists(StartDir + "footnotes.txt") || !Exists(fn + ".ans")) std::abort();
    return 0;
}
