// velmar: converts a markup document through its tag table and pages
// through the result.
//
//   velmar <input_file> <output_file>
//
// The document is named relative to the executable's directory, which also
// holds velmar_tags.ini, velmar.ini and the working files. The second
// argument is read only by the help screen's pace key.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/settings.h"
#include "app/tags.h"
#include "app/viewer.h"
#include "app/workfiles.h"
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

// The longest name the program opens in its directory.
constexpr std::size_t kLongestOwnName = sizeof "velmar_tags.ini" - 1;

// The executable's path, read whole: the library's AppPath cuts it to 255
// bytes, which past that limit names an ancestor directory. When the link
// cannot be read, AppPath's and AppName's answer.
std::string ProgramPath() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size() || buf[0] != '/')
        return AddSlash(AppPath()).str() + AppName().str();
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// Ends the program, terminal restored first, with one line on standard error.
[[noreturn]] void Refuse(const std::string& text) {
    ConsoleShutdown();
    std::fprintf(stderr, "velmar: %s\n", text.c_str());
    std::exit(1);
}

void RefuseSmallTerminal() {
    const TTerminalSize size = TerminalSizeAtStart();
    if (!ScreenFits(size)) Refuse(SmallTerminalText(size));
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleStartup();
    if (argc < 2) Help();

    ProgramFile = ProgramPath();
    StartDir = ProgramFile.substr(0, ProgramFile.rfind('/') + 1);
    // Every file of the program's own must be named whole by the file routines.
    if (StartDir.size() + kLongestOwnName > ShortStr::Capacity)
        Refuse("cannot start: the program's directory " + StartDir + " is longer than " +
               std::to_string(ShortStr::Capacity - kLongestOwnName) + " bytes");
    // Also an argument starting with "/" names a file below StartDir.
    const std::string document = StartDir + argv[1];
    if (document.size() > ShortStr::Capacity) Refuse("cannot show " + document + ": its path is longer than 255 bytes");
    if (!FileExist(ShortStr(document))) {
        WriteLn("File doesn't exist. Exiting ");
        std::exit(1);
    }
    RefuseSmallTerminal();

    Sections.clear();
    LoadTags(StartDir + "velmar_tags.ini");
    LoadIni(StartDir + "velmar.ini");
    Enable_ANSI_Unix();
    Screen.SetTextAttr(7);

    // Refused, nothing was converted or drawn.
    const std::string refusal = AnsiViewer(document);
    if (!refusal.empty()) Refuse("cannot show " + document + ": " + refusal);

    const ShortStr leftover(StartDir + "tmp.ans");
    if (FileExist(leftover)) FileErase(leftover);
    Sections.clear();
    Screen.SetTextAttr(7);
    ClrScr();
    ConsoleShutdown();
    return 0;
}
