// The pager's command keys beyond moving: search, go to a line, the tab and
// link cursors, a link's whole target, the help screen and the download.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "ansi/xansi.h"
#include "ansi/xmenuinput.h"
#include "app/viewer.h"
#include "app/workfiles.h"
#include "console/xcrt.h"

extern char** environ;

namespace {

constexpr std::uint8_t kPromptWidth = 29;  // the prompt covers columns 1..29; hint and bar stay

ShortStr PrintableCharacters() {
    ShortStr legal;
    for (int c = 32; c <= 126; ++c) legal += static_cast<std::uint8_t>(c);
    return legal;
}

// Words of the parameter setting: runs of blanks separate, quotes are plain.
std::vector<std::string> SplitAtBlanks(const std::string& s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Starts argv[0] (found through PATH when it holds no "/") on the terminal
// and waits for it. The ending and the ignored signals are put back to their
// default actions in the child already before its exec, so that a SIGTERM in
// that moment cannot run this program's shutdown work there, and the command
// does not inherit an ignored SIGPIPE or SIGXFSZ.
void RunAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    const sigset_t defaults = ChildDefaultSignalSet();
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attr);
}

}  // namespace

// ---- Search and go to a line ------------------------------------------------------

void TAnsiViewer::Search() {
    WriteXY(1, kStatusRow, SBarAttr, StrPadR("Search: ", kPromptWidth, ' '));
    GotoXY(9, kStatusRow);
    SearchStr = Input(ShortStr(SearchStr), PrintableCharacters(), 0, 10, 79, SBarAttr).str();
    // Also with no text to search for (Esc before any search): the field's
    // closing line feed on row 25 has scrolled the screen, and the redraw
    // that ends every search puts the page back in its place.
    SearchAgain(SearchStr);
}

void TAnsiViewer::SearchAgain(const std::string& S) {
    if (!S.empty()) {
        const ShortStr wanted = Upper(ShortStr(S));
        for (std::int32_t line = TopLine + 1; line <= Lines(); ++line) {
            // All 80 cells, never-written ones (character 0) included.
            const ShortStr text = Upper(Ansi->GetLineText(static_cast<std::uint16_t>(line)));
            if (text.view().find(wanted.view()) != std::string_view::npos) {
                TopLine = line;
                break;
            }
        }
    }
    Update();
}

void TAnsiViewer::GotoLine() {
    WriteXY(1, kStatusRow, SBarAttr, StrPadR("GoTo Line: ", kPromptWidth, ' '));
    GotoXY(12, kStatusRow);
    const ShortStr typed = Input("", "1234567890.,+-", 0, 5, 5, SBarAttr);
    const std::int32_t t = static_cast<std::uint16_t>(Str2Int(typed));
    if (t != 0 && t <= Lines()) {
        TopLine = t;
    } else if (t > Lines()) {
        TopLine = Lines();
    }
    // On every outcome: the field's closing line feed has scrolled the screen.
    Update();
}

// ---- Tab index and link cursors ---------------------------------------------------

void TAnsiViewer::NextTab() {
    const std::int32_t n = TabCount();
    if (n == 0) return;
    // Entries on line 0 were dropped after loading; the top line stays 1 or
    // more all the same.
    TopLine = std::max<std::int32_t>(Tabs[TabIndex], 1);
    TabIndex = TabIndex + 1 > n - 1 ? 0 : TabIndex + 1;
    LinkIndex = FirstLinkFromTop();
    Update();
}

// Shows the link under the cursor, then moves the cursor, wrapping at both ends.
void TAnsiViewer::LinkCursor(bool forward) {
    const std::int32_t n = LinkCount();
    if (n == 0) return;
    TopLine = std::max<std::int32_t>(Links[LinkIndex].Pos, 1);
    if (forward) {
        LinkIndex = LinkIndex + 1 > n - 1 ? 0 : LinkIndex + 1;
    } else {
        LinkIndex = LinkIndex - 1 < 0 ? n - 1 : LinkIndex - 1;
    }
    Update();
}

void TAnsiViewer::ShowLinkTarget() {
    WriteXY(1, kStatusRow, SBarAttr, StrPadR(ShortStr(WithoutControlBytes(LinkURL(Links, Top()))), kStatusWidth, ' '));
    PauseForKey();
    Update();
}

// ---- Help screen and download -------------------------------------------------------

void ShowHelpScreen() {
    const ShortStr file(HelpScreen);
    // Drawing a FIFO or a device could block for good or never end.
    if (!IsRegularFile(file.str())) return;
    TConsoleImageRec image;
    SaveScreen(image);
    Screen.SetTextAttr(7);
    ClrScr();
    AnsiDisplay(file);
    PauseForKey();
    RestoreScreen(image);
}

void GetFile(const std::string& F) {
    const ShortStr file(F);
    if (!FileExist(file)) return;
    TConsoleImageRec image;
    SaveScreen(image);
    if (!SZ.empty()) {
        std::vector<std::string> args{SZ};
        for (std::string& w : SplitAtBlanks(SZ_Param)) args.push_back(std::move(w));
        args.push_back(file.str());
        // The command writes to the same terminal: what is buffered goes first.
        BufFlush();
        RunAndWait(std::move(args));
        // It may have changed the terminal's settings; nothing is sent.
        Screen.ApplyRawModeAgain();
    }
    ClrScr();
    RestoreScreen(image);
}
