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
#include <string_view>
#include <vector>

#include <sys/stat.h>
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

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result(real);
    std::free(real);
    return result;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as its first argument names it: a path, taken against the
// working directory, when it holds a "/"; else the first file of that name
// that PATH leads to, where the shell found it (an empty entry stands for
// the working directory). Symbolic links are resolved, as the kernel does
// for /proc/self/exe. Empty when it leads to no file.
std::string ProgramPathFromArgument(const std::string& argv0) {
    if (argv0.empty()) return {};
    if (argv0.find('/') != std::string::npos) return RealPath(argv0);
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest(path);
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        const std::string candidate = (entry.empty() ? std::string(".") : std::string(entry)) + "/" + argv0;
        if (IsExecutableFile(candidate)) return RealPath(candidate);
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// The executable's path, read whole: the library's AppPath cuts it to 255
// bytes, which past that limit names an ancestor directory. Where
// /proc/self/exe cannot be read (a chroot, a mount namespace without /proc),
// the first argument says where the program was started from; empty when
// that does not say either.
std::string ProgramPath(const char* argv0) {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n > 0 && static_cast<std::size_t>(n) < buf.size() && buf[0] == '/')
        return std::string(buf.data(), static_cast<std::size_t>(n));
    return ProgramPathFromArgument(argv0 == nullptr ? "" : argv0);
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

    ProgramFile = ProgramPath(argv[0]);
    // The start directory "/" would hold the documents instead, and the
    // conversion lock would lock "/" twice.
    if (ProgramFile.empty()) Refuse("cannot start: the program's own path cannot be found");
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

    const ShortStr leftover(StartDir + std::string(kLeftoverName));
    if (FileExist(leftover)) FileErase(leftover);
    Sections.clear();
    Screen.SetTextAttr(7);
    ClrScr();
    ConsoleShutdown();
    return 0;
}
