// The pager: one level per document shown, with its page image, tab index
// and link list; following a link runs a nested level on the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ansi/xwikiviewer.h"
#include "app/convert.h"
#include "app/settings.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xstrings.h"

// The bar text between the brackets once Reached of Total lines are shown,
// and the percentage in Percent; both rounded to the nearest integer, ties
// to even. A Reached beyond Total counts as Total. The bar characters are
// drawn as the page's cells are (DrawnChar).
ShortStr DrawPercent(const RecPercent& Bar, std::int32_t Reached, std::int32_t Total, std::int16_t& Percent);

// Look-ups in a level's link list. They scan every element, the spare
// included; its line 0 never matches, since lines count from 1.
// The entry on the nearest line from W to Lines, the first of that line in
// the list; 0 (the first link) when none lies there.
std::uint16_t FindLinkIndex(const std::vector<TLink>& Links, std::uint16_t W, std::int32_t Lines);
// The target of the first link on line W; empty when there is none.
std::string LinkURL(const std::vector<TLink>& Links, std::uint16_t W);
bool LinkInLine(const std::vector<TLink>& Links, std::uint16_t L);
// The name of the first link on line W, 20 bytes and more shortened to 19
// and "..."; empty when there is none. The pager itself never shows it.
std::string LinkName(const std::vector<TLink>& Links, std::uint16_t W);

// Text of a document for the status line, with every byte below 32, byte
// 127 and byte 155 shown as "?": link targets and file names reach the
// terminal as they are written, and must not arrive there as control
// sequences. Lengths and columns stay as they were.
std::string WithoutControlBytes(std::string s);

// The pager draws a fixed 80x25 screen: on fewer rows its status line lands
// on the page's last row and lines are never shown, on fewer columns every
// row wraps and scrolls the screen. ScreenFits says whether a terminal of
// that size holds it; SmallTerminalText is the sentence that says it does
// not, for the refusal at start and for a window made smaller later.
bool ScreenFits(const TTerminalSize& Size);
std::string SmallTerminalText(const TTerminalSize& Size);

// Runs the first pager level on the document FName until the user leaves it
// with Esc (or input ends); returns at once when FName does not exist. When
// the document may not be converted (a path longer than 255 bytes, see
// ConversionRefusal, or locks of workfiles.h that another process holds for
// all of the bounded wait) it returns as well, with the reason; otherwise the
// result is empty.
std::string AnsiViewer(const std::string& FName);

// The download command on F: the settings' command, its parameters split at
// blanks, then F as one argument; started without a shell and waited for.
// An empty command starts nothing.
void GetFile(const std::string& F);
// Shows the configured help screen until a key is pressed, then puts the
// screen back as it was.
void ShowHelpScreen();

class TAnsiViewer {
public:
    // Outer is the level whose link opened this one; none for the first.
    explicit TAnsiViewer(std::string FName, const TAnsiViewer* Outer = nullptr);
    TAnsiViewer(const TAnsiViewer&) = delete;
    TAnsiViewer& operator=(const TAnsiViewer&) = delete;

    // The level's whole life; the reason when it refused to convert.
    std::string Run();

private:
    static constexpr std::int32_t PageRows = 24;
    static constexpr std::uint8_t kStatusRow = 25;
    static constexpr std::uint8_t kStatusWidth = 79;  // column 80 is never written: it would scroll
    static constexpr std::uint8_t kHintColumn = 30;
    static constexpr std::int32_t BlockSize = 4096;  // what ProcessBuf is given at a time
    static constexpr std::int32_t ReadSize = 64 * 1024;  // what is read at a time

    // ---- Showing the document (viewer.cpp) ----
    std::vector<std::string> OpenDocuments() const;
    void Load(const std::string& converted, int fd);
    void DropEntriesBeyondImage();
    void Redraw();
    void Update();
    void DrawStatusLeft();
    void Refit();
    void KeyLoop();
    void HandlePlainKey(std::uint8_t key);
    void HandleExtendedKey(std::uint8_t scan);
    bool CanPageDown() const;
    std::int32_t PageDownTop() const;
    void MoveTo(std::int32_t top);
    void PauseOnBlankScreen();
    void FollowLink();

    // ---- Commands (commands.cpp) ----
    void Search();
    void SearchAgain(const std::string& S);
    void GotoLine();
    void NextTab();
    void LinkCursor(bool forward);
    void ShowLinkTarget();

    std::int32_t Lines() const { return Ansi->Lines; }
    std::uint16_t Top() const { return static_cast<std::uint16_t>(TopLine); }
    std::uint16_t FirstLinkFromTop() const { return FindLinkIndex(Links, Top(), Lines()); }
    std::int32_t TabCount() const { return static_cast<std::int32_t>(Tabs.size()) - 1; }
    std::int32_t LinkCount() const { return static_cast<std::int32_t>(Links.size()) - 1; }

    std::string FName;
    const TAnsiViewer* Outer;
    std::unique_ptr<TMsgBaseAnsi> Ansi;
    // Not cleared: only the bytes a read brings are looked at, and a short
    // document's level touches no more of it than those.
    std::uint8_t Buf[ReadSize];
    std::int32_t BufLen = 0;
    RecordFile AFile;
    std::int32_t TopLine = 1;  // image line on screen row 1; never below 1
    std::int32_t WinSize = PageRows;
    std::vector<std::uint16_t> Tabs;
    std::vector<TLink> Links;
    std::int32_t TabIndex = 0;
    std::int32_t LinkIndex = 0;
    std::string Tmp;
    bool Done = false;
};
