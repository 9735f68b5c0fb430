// The INI reader on arbitrary bytes, directly and through the two loaders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/ini.h"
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
    std::vector<std::string> names = ini.SectionNames();
    for (const std::string& n : names) {
        for (const char* key : {"start", "end", "rstart", "rend", "align", "tab", "ascii", ""}) {
            (void)ini.ReadString(n, key, "");
            (void)ini.ReadInteger(n, key, -7);
            (void)ini.ReadBool(n, key, true);
        }
    }

    const std::string path = ScratchDir() + "fuzz.ini";
    WriteFile(path, bytes);
    LoadTags(path);
    if (Tags.size() != names.size() || Sections != names) std::abort();
    for (std::size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i].Align.Length() > 8) std::abort();
    LoadIni(path);
    return 0;
}
