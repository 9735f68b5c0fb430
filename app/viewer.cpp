#include "app/viewer.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

#include "app/workfiles.h"
#include "console/keycodes.h"
#include "console/xcrt.h"

namespace {

constexpr std::uint8_t kLinkShown = 19;    // a longer target shows this much and "..."
// Longer bars would push the percentage and the bar off the status line.
constexpr std::uint8_t kMaxBarLength = 72;

// From this size on a document's image is asked for in huge pages: its
// lines reach far into the image, which then costs 2 MiB instead of up to
// 800 KB, but comes with one page fault instead of up to 196. A short one,
// the common case, keeps the image it touches only as far as it reaches.
constexpr off_t kLongDocumentBytes = 256 * 1024;

std::unique_ptr<TMsgBaseAnsi> NewImage(const std::string& document) {
    struct stat st{};
    if (stat(document.c_str(), &st) == 0 && st.st_size >= kLongDocumentBytes)
        return std::unique_ptr<TMsgBaseAnsi>(new (TMsgBaseAnsi::kLongDocument) TMsgBaseAnsi(nullptr, false));
    return std::make_unique<TMsgBaseAnsi>(nullptr, false);
}

std::string Shortened(const std::string& s) {
    return s.size() >= 20 ? s.substr(0, kLinkShown) + "..." : s;
}

}  // namespace

// ---- Percent bar ------------------------------------------------------------

ShortStr DrawPercent(const RecPercent& Bar, std::int32_t Reached, std::int32_t Total, std::int16_t& Percent) {
    if (Reached > Total) Reached = Total;
    std::uint8_t filled = 0;
    Percent = 0;
    if (Reached != 0 && Total != 0) {
        // nearbyint rounds in the default mode: to the nearest, ties to even.
        const double share = static_cast<double>(Reached) / static_cast<double>(Total);
        filled = static_cast<std::uint8_t>(static_cast<std::int32_t>(std::nearbyint(share * Bar.BarLength)) & 0xFF);
        Percent = static_cast<std::int16_t>(std::nearbyint(share * 100.0));
    }
    // The bar's characters are drawn like the page's cells: a control byte
    // of the settings must not reach the terminal (10 would scroll the page).
    ShortStr r(Bar.HiAttr);
    r += StrRep(DrawnChar(Bar.HiChar), filled);
    r += Bar.LoAttr;
    r += StrRep(DrawnChar(Bar.LoChar), static_cast<std::uint8_t>(Bar.BarLength - filled));
    return r;
}

// ---- A level's life -----------------------------------------------------------

std::string AnsiViewer(const std::string& FName) {
    // On the heap: the page image alone is about 800 KB.
    auto level = std::make_unique<TAnsiViewer>(FName);
    return level->Run();
}

TAnsiViewer::TAnsiViewer(std::string name, const TAnsiViewer* outer) : FName(std::move(name)), Outer(outer) {}

std::vector<std::string> TAnsiViewer::OpenDocuments() const {
    std::vector<std::string> documents;
    for (const TAnsiViewer* level = this; level != nullptr; level = level->Outer) documents.push_back(level->FName);
    return documents;
}

std::string TAnsiViewer::Run() {
    Done = false;
    Screen.SetTextAttr(7);
    // The file routines would cut a longer path and find another file.
    if (FName.size() > ShortStr::Capacity) return "its path is longer than 255 bytes";
    if (!FileExist(ShortStr(FName))) return {};
    const std::string converted = ConvertedName(FName);
    const std::string refusal = ConversionRefusal(StartDir, ProgramFile, FName, converted, OpenDocuments());
    if (!refusal.empty()) return refusal;

    TLevelLocks locks(StartDir, ProgramFile, FName, converted);
    const std::string busy = locks.TakeToConvert();
    if (!busy.empty()) return busy;
    // Only now is the converted file this level's: no level of any run shows
    // it, and no other run from this directory converts.
    TFileEraseGuard guard(converted);
    Ansi = NewImage(FName);
    Tabs.assign(1, 0);
    Links.assign(1, TLink{});
    TabIndex = 0;
    LinkIndex = 0;
    int convertedFd = -1;
    const std::string failed = MakeFile(FName, Tabs, Links, &convertedFd);
    if (!failed.empty()) return failed;
    // Once the conversion lock is let go, another run's conversion of the
    // same document may put its own file in this one's place.
    guard.Own(convertedFd);
    Ansi->Clear();
    Load(converted, convertedFd);
    locks.KeepShownDocument();
    DropEntriesBeyondImage();
    Redraw();
    KeyLoop();

    Ansi.reset();
    Tabs.clear();
    Links.clear();
    // Erased also when the conversion lock is not had, unless another run
    // holds the file; and only while the name still leads to this level's.
    if (locks.TakeToErase()) guard.Erase();
    GotoXY(1, kStatusRow);
    return {};
}

// Read through the descriptor the conversion wrote it through, not by its
// name, which anyone may have replaced in the meantime. It is read 64 KiB
// at a time and handed over in blocks of 4096 bytes, as if each block had
// been read alone: the image sees the same blocks, with 16 times fewer
// reads (3 % off the bench document's first page). The cost is 60 KiB more
// of the level's memory, touched only as far as the file reaches.
void TAnsiViewer::Load(const std::string& converted, int fd) {
    AssignFile(AFile, ShortStr(converted));
    AFile.Fd = fd;
    AFile.RecSize = 1;
    for (;;) {
        IOBlockRead(AFile, Buf, ReadSize, BufLen);
        if (BufLen <= 0) break;
        for (std::int32_t at = 0; at < BufLen; at += BlockSize) {
            const auto block = static_cast<std::uint16_t>(std::min(BlockSize, BufLen - at));
            if (Ansi->ProcessBuf(Buf + at, block)) {
                CloseFile(AFile);
                return;
            }
        }
    }
    CloseFile(AFile);
}

// Loading can stop before the image is full (a byte 26), leaving entries
// for lines that were never loaded; showing one would put the top line past
// the last. The others keep their order, and the spare stays last.
void TAnsiViewer::DropEntriesBeyondImage() {
    const std::int32_t lines = Lines();
    const auto beyond = [lines](std::int32_t line) { return line > lines; };
    const auto spareTab = Tabs.end() - 1;
    Tabs.erase(std::remove_if(Tabs.begin(), spareTab, beyond), spareTab);
    const auto spareLink = Links.end() - 1;
    Links.erase(std::remove_if(Links.begin(), spareLink, [&](const TLink& l) { return beyond(l.Pos); }), spareLink);
}

// ---- Drawing ------------------------------------------------------------------

void TAnsiViewer::Redraw() {
    WinSize = PageRows;
    TopLine = 1;
    Update();
}

// The page and the status line go out together, in the output buffer's
// 1024-byte writes: 5 writes for a Down key instead of 38, and 40 % less
// CPU for it. The bytes are the same.
void TAnsiViewer::Update() {
    TOutputBatch batch;
    // A window resized since the last drawing (while a prompt or a pause was
    // open) may show anything: everything is drawn afresh.
    if (TakeResize()) ClrScr();
    if (!ScreenFits(TerminalSize())) {
        // The screen was cleared when the window became too small.
        WriteXY(1, 1, 7, ShortStr("velmar: " + SmallTerminalText(TerminalSize())));
        return;
    }
    Ansi->DrawPage(1, static_cast<std::uint16_t>(WinSize), Top());
    WriteXY(1, kStatusRow, SBarAttr, StrRep(' ', kStatusWidth));

    RecPercent shown = Bar;
    shown.BarLength = std::min(Bar.BarLength, kMaxBarLength);
    std::int16_t per = 0;
    ShortStr bar(shown.HiAttr);
    bar += "[";
    bar += DrawPercent(shown, TopLine + WinSize - 1, Lines(), per);
    bar += shown.HiAttr;
    bar += "]";
    // As cells: a PC glyph as bar character keeps the bar's columns.
    WriteXYPipeCells(static_cast<std::uint8_t>(79 - shown.BarLength - 2), kStatusRow, SBarAttr, bar);

    ShortStr percent = Int2Str(per);
    percent += "%";
    WriteXY(static_cast<std::uint8_t>(79 - shown.BarLength - 6), kStatusRow, SBarAttr, StrPadL(percent, 4, ' '));
    WriteXY(kHintColumn, kStatusRow, SBarAttr, "CTRL-Z:Help");
    BufFlush();  // held until the batch ends, which writes it all at once
}

// A resized window: a cleared screen, then the page and the status line,
// or the line that asks for a larger window.
void TAnsiViewer::Refit() {
    ClrScr();
    Update();
}

void TAnsiViewer::DrawStatusLeft() {
    TOutputBatch batch;
    if (LinkInLine(Links, Top())) {
        WriteXY(1, kStatusRow, SBarAttr, "Link: ");
        Tmp = Shortened(LinkURL(Links, Top()));
        WriteXY(7, kStatusRow, SBarAttr, ShortStr(WithoutControlBytes(Tmp)));
    } else {
        const ShortStr name = JustFile(ShortStr(FName)).Copy(1, kStatusWidth);
        WriteXY(1, kStatusRow, SBarAttr, ShortStr(WithoutControlBytes(name.str())));
    }
    BufFlush();  // held until the batch ends, which writes it all at once
}

// ---- Keys -----------------------------------------------------------------------

void TAnsiViewer::KeyLoop() {
    while (!Done) {
        // Also a resize that no drawing has taken: while the help screen or
        // the download command had the screen.
        if (TakeResize()) Refit();
        const bool shown = ScreenFits(TerminalSize());
        if (shown) DrawStatusLeft();
        const TKey key = NextKey(true);
        // While the window is too small for the page, only Esc acts.
        if (!shown && key.Kind != TKey::TKind::Ended && !key.IsPlain(kEsc)) continue;
        switch (key.Kind) {
            case TKey::TKind::Plain: HandlePlainKey(UpCase(key.Code)); break;
            case TKey::TKind::Extended: HandleExtendedKey(key.Code); break;
            // Input that has ended brings no Esc: every level ends as on Esc.
            case TKey::TKind::Ended: Done = true; break;
            case TKey::TKind::Resized: break;  // taken at the loop's top
        }
    }
}

void TAnsiViewer::HandlePlainKey(std::uint8_t key) {
    switch (key) {
        case kCtrlD: GetFile(FName); break;
        case kCtrlF: Search(); break;
        case kCtrlG: SearchAgain(SearchStr); break;
        case kTab: NextTab(); break;
        case kLineFeed: GotoLine(); break;  // Ctrl-J
        case kEnter:
        case 'N': FollowLink(); break;
        case kCtrlU: ShowLinkTarget(); break;
        case kCtrlZ: ShowHelpScreen(); break;
        case kEsc: Done = true; break;
        case kSpace: PauseOnBlankScreen(); break;
        case 'P':
            // Pages down like PgDn but leaves the link cursor where it is.
            if (CanPageDown()) {
                TopLine = PageDownTop();
                Update();
            }
            break;
        case '[': LinkCursor(false); break;
        case ']': LinkCursor(true); break;
        default: break;
    }
}

void TAnsiViewer::HandleExtendedKey(std::uint8_t scan) {
    const bool notAtTop = TopLine > 1;
    const bool lineBelow = TopLine + WinSize <= Lines();
    switch (scan) {
        case kHome:
            if (notAtTop) MoveTo(1);
            break;
        case kUp:
            if (notAtTop) MoveTo(TopLine - 1);
            break;
        case kPgUp:
        case kLeft:
            if (notAtTop) MoveTo(std::max(TopLine - WinSize, std::int32_t{1}));
            break;
        case kRight:
        case kPgDn:
            if (CanPageDown()) MoveTo(PageDownTop());
            break;
        case kEnd:
            if (lineBelow) MoveTo(Lines() - WinSize + 1);
            break;
        case kDown:
            if (lineBelow) MoveTo(TopLine + 1);
            break;
        default: break;
    }
}

// Paging down asks for one line more than Down and End: with a single line
// hidden below the page it does nothing.
bool TAnsiViewer::CanPageDown() const { return Lines() - WinSize > TopLine; }

std::int32_t TAnsiViewer::PageDownTop() const {
    const std::int32_t top = TopLine + WinSize;
    return top + WinSize > Lines() ? Lines() - WinSize + 1 : top;
}

void TAnsiViewer::MoveTo(std::int32_t top) {
    TopLine = top;
    LinkIndex = FirstLinkFromTop();
    Update();
}

// Space: a blank screen until the next key, then the document from its top.
void TAnsiViewer::PauseOnBlankScreen() {
    Screen.SetTextAttr(7);
    ClrScr();
    PauseForKey();
    Redraw();
}

void TAnsiViewer::FollowLink() {
    Tmp = LinkURL(Links, Top());
    if (Tmp.empty()) return;
    Tmp = Replace(ShortStr(Tmp), ":", "/").str();
    // A target that may not be converted is passed over like a missing one.
    auto nested = std::make_unique<TAnsiViewer>(StartDir + Tmp, this);
    nested->Run();
    Update();
}

bool ScreenFits(const TTerminalSize& Size) { return Size.Columns >= 80 && Size.Rows >= 25; }

std::string SmallTerminalText(const TTerminalSize& Size) {
    return "the terminal is " + std::to_string(Size.Columns) + "x" + std::to_string(Size.Rows) +
           "; it needs at least 80x25";
}

std::string WithoutControlBytes(std::string s) {
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127 || b == 155) c = '?';  // 155: CSI on the Linux console
    }
    return s;
}

// ---- Link lookups ---------------------------------------------------------------

std::uint16_t FindLinkIndex(const std::vector<TLink>& Links, std::uint16_t W, std::int32_t Lines) {
    std::int32_t best = -1;
    std::int32_t bestLine = 0;
    for (std::size_t i = 0; i < Links.size(); ++i) {
        const std::int32_t pos = Links[i].Pos;
        if (pos < 1 || pos < W || pos > Lines) continue;
        if (best < 0 || pos < bestLine) {
            best = static_cast<std::int32_t>(i);
            bestLine = pos;
        }
    }
    return best < 0 ? 0 : static_cast<std::uint16_t>(best);
}

std::string LinkURL(const std::vector<TLink>& Links, std::uint16_t W) {
    for (const TLink& l : Links)
        if (l.Pos == W) return l.Link;
    return {};
}

bool LinkInLine(const std::vector<TLink>& Links, std::uint16_t L) {
    return std::any_of(Links.begin(), Links.end(), [L](const TLink& l) { return l.Pos == L; });
}

std::string LinkName(const std::vector<TLink>& Links, std::uint16_t W) {
    for (const TLink& l : Links)
        if (l.Pos == W) return Shortened(l.Name);
    return {};
}
