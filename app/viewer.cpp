#include "app/viewer.h"

#include <algorithm>
#include <cmath>

#include "app/workfiles.h"
#include "console/xcrt.h"

namespace {

constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlG = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCtrlJ = 10;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kCtrlU = 21;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSpace = 32;

constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;

constexpr std::uint8_t kStatusRow = 25;
constexpr std::uint8_t kStatusWidth = 79;  // column 80 is never written: it would scroll
constexpr std::uint8_t kHintColumn = 30;
constexpr std::uint8_t kLinkShown = 19;    // a longer target shows this much and "..."
// Longer bars would push the percentage and the bar off the status line.
constexpr std::uint8_t kMaxBarLength = 72;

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
    const std::string converted = FName + ".ans";
    const std::string refusal = ConversionRefusal(StartDir, ProgramFile, FName, converted, OpenDocuments());
    if (!refusal.empty()) return refusal;

    TLevelLocks locks(StartDir, ProgramFile, FName, converted);
    const std::string busy = locks.TakeToConvert();
    if (!busy.empty()) return busy;
    // Only now is the converted file this level's: no level of any run shows
    // it, and no other run from this directory converts.
    TFileEraseGuard guard(converted);
    Ansi = std::make_unique<TMsgBaseAnsi>(nullptr, false);
    Tabs.assign(1, 0);
    Links.assign(1, TLink{});
    TabIndex = 0;
    LinkIndex = 0;
    MakeFile(FName, Tabs, Links);
    Ansi->Clear();
    Load(converted);
    locks.KeepShownDocument();
    DropEntriesBeyondImage();
    Redraw();
    KeyLoop();

    Ansi.reset();
    Tabs.clear();
    Links.clear();
    locks.TakeToErase();
    // Erased also when the lock is not had: it is this level's own file.
    if (FileExist(ShortStr(converted))) FileErase(ShortStr(converted));
    GotoXY(1, kStatusRow);
    return {};
}

// The file is read 64 KiB at a time and handed over in blocks of 4096 bytes,
// as if each block had been read alone: the image sees the same blocks,
// with 16 times fewer reads (3 % off the bench document's first page). The
// cost is 60 KiB more of the level's memory, touched only as far as the
// file reaches.
void TAnsiViewer::Load(const std::string& converted) {
    AssignFile(AFile, ShortStr(converted));
    if (!IOReset(AFile, 1, 66)) FatalIOError("IOReset", AFile.Name, IOCode);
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
    WriteXYPipe(static_cast<std::uint8_t>(79 - shown.BarLength - 2), kStatusRow, SBarAttr, bar);

    ShortStr percent = Int2Str(per);
    percent += "%";
    WriteXY(static_cast<std::uint8_t>(79 - shown.BarLength - 6), kStatusRow, SBarAttr, StrPadL(percent, 4, ' '));
    WriteXY(kHintColumn, kStatusRow, SBarAttr, "CTRL-Z:Help");
    BufFlush();  // held until the batch ends, which writes it all at once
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
        DrawStatusLeft();
        std::uint8_t key = UpCase(ReadKnownKey());
        // Input that has ended brings no Esc: every level ends as on Esc.
        if (key == 0 && InputEnded()) {
            Done = true;
        } else if (key == 0) {
            HandleExtendedKey(ReadKey());
        } else {
            HandlePlainKey(key);
        }
    }
}

void TAnsiViewer::HandlePlainKey(std::uint8_t key) {
    switch (key) {
        case kCtrlD: GetFile(FName); break;
        case kCtrlF: Search(); break;
        case kCtrlG: SearchAgain(SearchStr); break;
        case kTab: NextTab(); break;
        case kCtrlJ: GotoLine(); break;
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
    ReadKnownKey();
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
