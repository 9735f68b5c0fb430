// velmar: converts a markup document through its tag table and pages
// through the result.
//
//   velmar <input_file> <output_file>
//
// The document is named relative to the executable's directory, which also
// holds velmar_tags.ini, velmar.ini and the working files. The second
// argument is read only by the help screen's pace key.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "app/tags.h"
#include "app/viewer.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xstrings.h"

namespace {

[[noreturn]] void Help() {
    WriteLn("Convert a Tembrel/Markup File to .ANS (ANSI)");
    WriteLn("  Usage:");
    WriteLn("    velmar <input_file> <output_file>");
    WriteLn();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleStartup();
    if (argc < 2) Help();

    StartDir = AddSlash(AppPath()).str();
    // Also an argument starting with "/" names a file below StartDir.
    const std::string document = StartDir + argv[1];
    if (!FileExist(ShortStr(document))) {
        WriteLn("File doesn't exist. Exiting ");
        std::exit(0);
    }

    Sections.clear();
    LoadTags(StartDir + "velmar_tags.ini");
    LoadIni(StartDir + "velmar.ini");
    Enable_ANSI_Unix();
    Screen.SetTextAttr(7);

    const std::string refusal = AnsiViewer(document);
    if (!refusal.empty()) {
        // Nothing was converted or drawn: the terminal back, then the reason.
        ConsoleShutdown();
        std::fprintf(stderr, "velmar: cannot show %s: %s\n", ShortStr(document).str().c_str(), refusal.c_str());
        std::exit(1);
    }

    const ShortStr leftover(StartDir + "tmp.ans");
    if (FileExist(leftover)) FileErase(leftover);
    Sections.clear();
    Screen.SetTextAttr(7);
    ClrScr();
    ConsoleShutdown();
    return 0;
}
