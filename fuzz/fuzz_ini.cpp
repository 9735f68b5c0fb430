// The INI reader on arbitrary bytes, directly and through the two loaders,
// each lookup and the whole tag table compared with the tests' reference
// (the reader and loader as first written).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/ini.h"
#include "app/reference_ini.h"
#include "app/settings.h"
#include "app/tags.h"
#include "app/textfile.h"

namespace {

std::string scratch;

void RemoveScratch() {
    unlink((scratch + "fuzz.ini").c_str());
    rmdir(scratch.c_str());
}

const std::string& ScratchDir() {
    if (scratch.empty()) {
        char tmpl[] = "/tmp/velmar-fuzz-ini-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        scratch = std::string(tmpl) + "/";
        std::atexit(RemoveScratch);
    }
    return scratch;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    TTextWriter out;
    if (!out.Create(path)) std::abort();
    // The LF after the bytes only ends the last line or adds an empty one,
    // neither of which changes what the reader finds.
    out.WriteLine(bytes);
    out.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TIniFile ini;
    ini.Parse(bytes);
    reference::ReferenceIni ref;
    ref.Parse(bytes);
    std::vector<std::string> names = ini.SectionNames();
    if (names != ref.SectionNames()) std::abort();
    for (const std::string& n : names) {
        for (const char* key : {"start", "end", "rstart", "rend", "align", "tab", "ascii", "", "Start", "ALIGN"}) {
            if (ini.ReadString(n, key, "-") != ref.ReadString(n, key, "-")) std::abort();
            if (ini.ReadInteger(n, key, -7) != ref.ReadInteger(n, key, -7)) std::abort();
            if (ini.ReadBool(n, key, true) != ref.ReadBool(n, key, true)) std::abort();
        }
    }

    const std::string path = ScratchDir() + "fuzz.ini";
    WriteFile(path, bytes);
    LoadTags(path);
    std::vector<std::string> refSections;
    std::vector<TTag> refTags;
    reference::ReferenceLoadTags(bytes, refSections, refTags);
    if (Tags.size() != names.size() || Sections != names || Sections != refSections) std::abort();
    for (std::size_t i = 0; i < Tags.size(); ++i) {
        const TTag& t = Tags[i];
        const TTag& r = refTags[i];
        if (t.Align.Length() > 8) std::abort();
        if (t.Title != r.Title || t.Start != r.Start || t.Ends != r.Ends || t.Rep_Start != r.Rep_Start ||
            t.Rep_End != r.Rep_End || t.Align.view() != r.Align.view() || t.Tab != r.Tab || t.Ascii != r.Ascii)
            std::abort();
    }
    LoadIni(path);
    return 0;
}
