#include "ansi/xansi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ansi/ansiparams.h"
#include "console/keycodes.h"
#include "console/xcrt.h"
#include "utils/xfileio.h"
#include "utils/xtextlines.h"

void (*AnsiDelay)(std::uint16_t ms) = Delay;

namespace {

constexpr std::uint8_t kEofMark = 26;

// ANSI digit of PC colour c (0..7).
char AnsiDigit(std::uint8_t c) { return AnsiTable[c & 7]; }

ShortStr EscSeq(std::string_view body) {
    ShortStr s;
    s += kEsc;
    s += '[';
    s += body;
    return s;
}

ShortStr BackgroundText(std::uint8_t colour) {
    return EscSeq({}) + '4' + AnsiDigit(colour) + 'm';
}

// The SGR text of a pipe colour; colours 0..7 append the background bg.
ShortStr PipeColourText(std::uint8_t n, std::uint8_t bg) {
    if (n < 8) return EscSeq("0;3") + AnsiDigit(n) + 'm' + BackgroundText(bg);
    if (n < 16) return EscSeq("1;3") + AnsiDigit(n) + 'm';
    if (n < 24) return BackgroundText(static_cast<std::uint8_t>(n - 16));
    return {};
}

std::uint8_t BackgroundOf(std::uint8_t attr) { return (attr >> 4) & 7; }

// Wrapping arithmetic on the pace, which the keys may push without bound.
std::int32_t AddPace(std::int32_t pace, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(pace) + static_cast<std::uint32_t>(delta));
}

// The process's second command-line argument, read afresh from the kernel's
// copy of the command line; empty when there is none.
ShortStr SecondArgument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    for (int arg = 0; arg < 2; ++arg) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
    if (start >= all.size()) return {};
    return ShortStr(std::string_view(all).substr(start, all.find('\0', start) - start));
}

// ---- The help-screen renderer --------------------------------------------

// One AnsiDisplay call: the file, its block buffer and the parser. Nothing
// survives the call.
class AnsiDisplayRun {
public:
    AnsiDisplayRun(const ShortStr& name, std::int32_t pace) : name_(name), pace_(pace) {}

    void Run() {
        WriteLn();
        fd_ = ::open(name_.str().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            WriteLn(ShortStr("File ") + name_ + " not found.");
            return;
        }
        while (Pass()) {
        }
        // On Linux the descriptor is released even when close reports EINTR,
        // so that is no failure (the same rule as CloseFile).
        if (::close(fd_) != 0 && errno != EINTR) FatalIOError("close", name_, IOCodeOfErrno(errno));
    }

private:
    // One pass: takes one byte, polls the keys, paces, draws. False ends the
    // drawing.
    bool Pass() {
        Held b = GetChar();
        PollKey();
        if (pace_ > 0 && b.pos % pace_ == 0) AnsiDelay(6);
        if (b.byte == kEofMark) return false;
        if (b.byte != '|') {
            Process(b.byte);
        } else {
            Held c1 = GetChar();
            Held c2 = GetChar();
            int code = IsDigit(c1.byte) && IsDigit(c2.byte) ? (c1.byte - '0') * 10 + (c2.byte - '0') : 99;
            if (code <= 23) {
                OutStr(Ansi_Color(static_cast<std::uint8_t>(code)));
            } else {
                Process('|');
                GiveBack(c1, c2);
            }
        }
        return !stop_;
    }

    void PollKey() {
        if (!KeyPressed()) return;
        switch (ReadKey()) {
            case kEsc: stop_ = true; break;
            case '*': pace_ = 20; break;
            case '+': pace_ = AddPace(pace_, 3); break;
            case '-': pace_ = AddPace(pace_, -3); break;
            case '/': pace_ = Str2Int(SecondArgument()); break;
            default: break;
        }
    }

    // A byte and its position in its block (1..4096).
    struct Held {
        std::uint8_t byte;
        std::uint16_t pos;
    };

    // The next byte of the file; once the file has ended, the mark 26 at
    // position 1 on every call.
    Held GetChar() {
        if (heldCount_ > 0) {
            Held h = held_[0];
            held_[0] = held_[1];
            --heldCount_;
            return h;
        }
        if (pos_ == fill_ && !atEnd_) Refill();
        if (atEnd_) return {kEofMark, 1};
        ++pos_;
        return {block_[pos_ - 1], pos_};
    }

    void Refill() {
        ssize_t n;
        do {
            n = ::read(fd_, block_, sizeof block_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) FatalIOError("read", name_, IOCodeOfErrno(errno));
        pos_ = 0;
        fill_ = static_cast<std::int32_t>(n);
        atEnd_ = n == 0;
    }

    // The two bytes after a "|" that starts no code are taken again, in
    // order, by the next passes. They are kept aside with their positions
    // rather than stepped back over, since a refill between them has already
    // replaced the first one in the block buffer.
    void GiveBack(Held c1, Held c2) {
        held_[0] = c1;
        held_[1] = c2;
        heldCount_ = 2;
    }

    // A byte of the file through the parser; the line-feed rule looks at the
    // last such byte.
    void Process(std::uint8_t b) {
        Parse(b, false);
        lastByte_ = b;
        seenByte_ = true;
    }

    // A block of bytes through the parser: a line feed is drawn alone and
    // the last byte is left as it was.
    void ProcessBuf(const std::uint8_t* buf, std::uint16_t len) {
        for (std::uint16_t i = 0; i < len; ++i) Parse(buf[i], true);
    }

    // The SGR text of a pipe code through the parser.
    void OutStr(const ShortStr& s) {
        ProcessBuf(reinterpret_cast<const std::uint8_t*>(s.view().data()), static_cast<std::uint16_t>(s.Length()));
    }

    // One byte through the parser; fromBuf: the byte comes through ProcessBuf.
    void Parse(std::uint8_t b, bool fromBuf) {
        switch (state_) {
            case State::Text: Text(b, fromBuf); break;
            case State::AfterEsc:
                if (b == '[') {
                    state_ = State::InSequence;
                    params_.clear();
                } else {
                    state_ = State::Text;
                }
                break;
            case State::InSequence: CheckCode(b); break;
        }
    }

    void Text(std::uint8_t b, bool fromBuf) {
        switch (b) {
            case 0: break;
            case 9: GotoXY(static_cast<std::uint8_t>(WhereX() + 8), WhereY()); break;
            case 10:
                if (!fromBuf && !(seenByte_ && lastByte_ == 13)) WriteByte(13);
                WriteByte(10);
                break;
            case 12: ClrScr(); break;
            case 14:
            case 15: Write("X"); break;
            case kEsc: state_ = State::AfterEsc; break;
            default: WriteByte(b); break;
        }
    }

    static void WriteByte(std::uint8_t b) { Write(ShortStr() + b); }

    void CheckCode(std::uint8_t b) {
        if (IsAnsiParameter(b)) {
            params_ += static_cast<char>(b);
            return;
        }
        // The sequence is complete: its handler reads the numbers in place.
        AnsiParamReader params(params_);
        switch (b) {
            case 'A': CursorUp(params); break;
            case 'B': CursorDown(params); break;
            case 'C': CursorRight(params); break;
            case 'D': CursorLeft(params); break;
            case 'H':
            case 'f': CursorMove(params); break;
            case 'J': ClrScr(); break;
            case 'K': BlankRestOfLine(); break;
            case 'm': SetRendition(params); break;
            case 'n': ReportPosition(); break;
            case 's':
                savedX_ = WhereX();
                savedY_ = WhereY();
                break;
            case 'u': GotoXY(savedX_, savedY_); break;
            default: break;
        }
        ResetState();
    }

    void ResetState() {
        state_ = State::Text;
        params_.clear();
    }

    // First number of a move, as a count.
    static std::int64_t MoveCount(AnsiParamReader& params) { return AnsiCount(params.Next()); }

    static std::uint8_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
        return static_cast<std::uint8_t>(v < lo ? lo : v > hi ? hi : v);
    }

    static void CursorUp(AnsiParamReader& params) { GotoXY(WhereX(), Clamp(WhereY() - MoveCount(params), 1, 25)); }
    static void CursorDown(AnsiParamReader& params) {
        const std::int32_t n = AnsiCount(static_cast<std::uint8_t>(params.Next()));
        GotoXY(WhereX(), Clamp(WhereY() + n, 1, 25));
    }
    static void CursorRight(AnsiParamReader& params) { GotoXY(Clamp(WhereX() + MoveCount(params), 1, 80), WhereY()); }
    static void CursorLeft(AnsiParamReader& params) { GotoXY(Clamp(WhereX() - MoveCount(params), 1, 80), WhereY()); }
    static void CursorMove(AnsiParamReader& params) {
        const std::int32_t row = AnsiCount(static_cast<std::uint8_t>(params.Next()));
        const std::int32_t col = AnsiCount(static_cast<std::uint8_t>(params.Next()));
        GotoXY(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
    }

    // The erase to the end of line: blanks up to column 79, and the cursor
    // stays where they end. Named apart from xcrt's ClearEOL, which sends the
    // erase sequence instead.
    static void BlankRestOfLine() { Write(StrRep(' ', static_cast<std::uint8_t>(80 - WhereX()))); }

    static void ReportPosition() {
        Write(EscSeq({}) + Int2Str(WhereY()) + ";" + Int2Str(WhereX()) + "R");
    }

    static void SetRendition(AnsiParamReader& params) {
        if (params.AtEnd()) {
            Screen.SetTextAttr(7);
            return;
        }
        while (!params.AtEnd()) {
            std::uint8_t n = static_cast<std::uint8_t>(params.Next());
            std::uint8_t a = Screen.TextAttr;
            if (n == 0) {
                Screen.SetTextAttr(7);
            } else if (n == 1) {
                Screen.SetTextAttr(a | 0x08);
            } else if (n == 5) {
                Screen.SetTextAttr(a | 0x80);
            } else if (n == 7) {
                Screen.SetTextAttr(a & ~0x08);
                a = Screen.TextAttr;
                Screen.SetTextAttr(static_cast<std::uint8_t>(((a & 0x70) >> 4) | ((a & 0x07) << 4) | (a & 0x80)));
            } else if (n >= 30 && n <= 37) {
                Screen.SetTextAttr(static_cast<std::uint8_t>((a & ~0x07) + ColorTable[n - ColorTableFirst]));
            } else if (n >= 40 && n <= 47) {
                Screen.SetTextAttr(static_cast<std::uint8_t>((a & 0x0F) + ColorTable[n - ColorTableFirst]));
            }
        }
    }

    static ShortStr Ansi_Color(std::uint8_t n) { return PipeColourText(n, BackgroundOf(Screen.TextAttr)); }

    ShortStr name_;
    std::int32_t pace_;
    int fd_ = -1;
    std::uint8_t block_[4096] = {};
    std::int32_t fill_ = 0;
    std::uint16_t pos_ = 0;
    bool atEnd_ = false;
    Held held_[2] = {};
    int heldCount_ = 0;
    bool stop_ = false;
    enum class State : std::uint8_t { Text, AfterEsc, InSequence };
    State state_ = State::Text;
    std::string params_;  // the open sequence's parameter text, of any length
    std::uint8_t lastByte_ = 0;
    bool seenByte_ = false;
    std::uint8_t savedX_ = 1;  // a restore before any save goes to the top left
    std::uint8_t savedY_ = 1;
};

}  // namespace

void AnsiDisplay(const ShortStr& fileName) { AnsiDisplay(fileName, 0); }

void AnsiDisplay(const ShortStr& fileName, std::int32_t pace) {
    AnsiDisplayRun run(fileName, pace);
    run.Run();
}

ShortStr xAnsi_Color(std::uint8_t color, std::uint8_t attr) { return PipeColourText(color, BackgroundOf(attr)); }

ShortStr Pipe2Ansi(std::uint8_t color) {
    std::uint8_t fg = Screen.TextAttr & 0x0F;
    std::uint8_t bg = BackgroundOf(Screen.TextAttr);
    if (color < 16) {
        char d = AnsiDigit(color);
        if (color == fg) return {};
        if (color < 8 && fg >= 8) return EscSeq("0;3") + d + ";4" + AnsiDigit(bg) + 'm';
        if (color >= 8 && fg < 8) return EscSeq("1;3") + d + 'm';
        return EscSeq("3") + d + 'm';
    }
    if (color < 24) {
        std::uint8_t want = static_cast<std::uint8_t>(color - 16);
        return want == bg ? ShortStr() : BackgroundText(want);
    }
    return {};
}

// ---- The streaming writer -------------------------------------------------

bool AnsiEscape = false;
bool AnsiBracket = false;
std::string AnsiBuffer;
std::uint8_t AnsiCnt = 1;
std::int32_t AnsiParams[AnsiMaxParams] = {};
std::uint16_t AnsiXY = 0x0101;

namespace {

// The digits of a parameter as a number; none, or a value above 2147483647
// (digits left over by the reader), gives 0.
std::int32_t ParamValue(const std::string& digits) {
    std::size_t pos = 0;
    const std::int32_t value = TakeAnsiDigits(digits, pos);
    return pos == digits.size() ? value : 0;
}

std::int32_t& Param(int n) { return AnsiParams[n - 1]; }

// Parameter n as a count, stored back in place.
std::int32_t AtLeastOne(int n) {
    Param(n) = AnsiCount(Param(n));
    return Param(n);
}

std::uint8_t LowByte(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

void OpenSequence() {
    AnsiBracket = true;
    AnsiBuffer.clear();
    AnsiCnt = 1;
    for (auto& p : AnsiParams) p = -1;
}

void ApplyRendition(std::int32_t value) {
    std::uint8_t a = Screen.TextAttr;
    if (value == 0) {
        Screen.SetTextAttr(7);
    } else if (value == 1) {
        HighVideo();
    } else if (value == 7) {
        Screen.SetTextAttr(static_cast<std::uint8_t>(16 * (a & 7) + (a & 0x70) / 16));
    } else if (value == 8) {
        Screen.SetTextAttr(0);
    } else if (value >= 30 && value <= 37) {
        std::int32_t c = AnsiColours[value - 30] + ((a % 16) > 7 ? 8 : 0);
        TextColor(static_cast<std::uint8_t>(c));
    } else if (value >= 40 && value <= 47) {
        TextBackground(static_cast<std::uint8_t>(AnsiColours[value - 40]));
    }
}

}  // namespace

void AnsiCommand(std::uint8_t finalByte) {
    switch (finalByte) {
        case 'A': {
            std::int64_t row = static_cast<std::int64_t>(WhereY()) - AtLeastOne(1);
            GotoXY(WhereX(), LowByte(row < 1 ? 1 : row));
            break;
        }
        case 'B': {
            std::int64_t row = static_cast<std::int64_t>(WhereY()) + AtLeastOne(1);
            GotoXY(WhereX(), LowByte(row > 25 ? 25 : row));
            break;
        }
        case 'C': {
            std::int64_t width = static_cast<std::int64_t>(WindMax) - WindMin + 1;
            std::int64_t col = static_cast<std::int64_t>(WhereX()) + AtLeastOne(1);
            GotoXY(LowByte(col > width ? width : col), WhereY());
            break;
        }
        case 'D': {
            std::int64_t col = static_cast<std::int64_t>(WhereX()) - AtLeastOne(1);
            GotoXY(LowByte(col < 1 ? 1 : col), WhereY());
            break;
        }
        case 'H':
        case 'f': {
            std::int32_t row = AtLeastOne(1);
            std::int32_t col = AtLeastOne(2);
            GotoXY(LowByte(col), LowByte(row));
            break;
        }
        case 'J':
            if (Param(1) == 2) ClrScr();
            break;
        case 'K': ClearEOL(); break;
        case 'm':
            if (Param(1) < 1) Param(1) = 0;
            for (int n = 1; n <= AnsiMaxParams && Param(n) != -1; ++n) ApplyRendition(Param(n));
            break;
        case 's': AnsiXY = static_cast<std::uint16_t>(WhereX() + 256 * WhereY()); break;
        case 'u': GotoXY(LowByte(AnsiXY), LowByte(AnsiXY >> 8)); break;
        default: break;
    }
}

void AWrite(std::string_view text) {
    std::string pending;
    for (char ch : text) {
        std::uint8_t b = static_cast<std::uint8_t>(ch);
        if (b == kEsc) {
            AnsiBracket = false;
            AnsiEscape = true;
            continue;
        }
        if (AnsiEscape) {
            AnsiEscape = false;
            if (b == '[') {
                OpenSequence();
                continue;
            }
        } else if (AnsiBracket) {
            if (b == ' ' || b == '<' || b == '=' || b == '>' || b == '?') {
            } else if (IsDigit(b)) {
                AnsiBuffer += ch;
            } else if (b == ';') {
                Param(AnsiCnt) = ParamValue(AnsiBuffer);
                AnsiBuffer.clear();
                if (AnsiCnt < AnsiMaxParams) ++AnsiCnt;
            } else {
                // Plain text goes out in one Write, which keeps 255 bytes.
                Write(ShortStr(pending));
                pending.clear();
                Param(AnsiCnt) = ParamValue(AnsiBuffer);
                AnsiCommand(b);
                AnsiBracket = false;
            }
            continue;
        }
        pending += ch;
    }
    Write(ShortStr(pending));
}

namespace {

// Plays a file through AWrite; after each line, when pace is given, pauses
// and reads at most one key. The last line gets no line break.
void PlayFile(const ShortStr& fileName, const std::int32_t* pace) {
    if (!FileExist(fileName)) return;
    TTextLines file;
    if (!file.Open(fileName)) return;
    std::int32_t current = pace ? *pace : 0;
    std::string_view text;
    while (file.ReadLine(text)) {
        std::string line(text);
        if (!file.AtEnd()) line += "\r\n";
        AWrite(line);
        if (!pace) continue;
        AnsiDelay(static_cast<std::uint16_t>(current));
        if (!KeyPressed()) continue;
        switch (ReadKey()) {
            case kEsc: return;
            case '*': current = 1000; break;
            case '+': current = AddPace(current, 5); break;
            case '-': current = AddPace(current, -5); break;
            case '/': current = *pace; break;
            default: break;
        }
        if (current < 0) current = 0;
    }
}

}  // namespace

void DispFile(const ShortStr& fileName) { PlayFile(fileName, nullptr); }

void DispFileSpeed(const ShortStr& fileName, std::int32_t pace) { PlayFile(fileName, &pace); }

// ---- Screen capture, character filter, SAUCE record -------------------------

namespace {

// Rows and columns of an image that SaveScreenAnsi writes.
constexpr int kCaptureFirstRow = 2, kCaptureLastRow = 21, kCaptureLastCol = 79;
constexpr std::size_t kSauceSize = sizeof(RecSauceInfo);

void WriteFileBytes(const ShortStr& name, const std::string& bytes) {
    RecordFile f;
    AssignFile(f, name);
    IORewrite(f, 1, FileMode);  // keeps the process's file-open mode
    std::int32_t written = 0;
    IOBlockWrite(f, bytes.data(), static_cast<std::int32_t>(bytes.size()), written);
    if (written != static_cast<std::int32_t>(bytes.size())) FatalIOError("write", name, IO_SHORT_WRITE);
    CloseFile(f);
}

}  // namespace

void SaveScreenAnsi(const ShortStr& fileName, const TConsoleImageRec& image) {
    if (fileName.Empty()) return;
    const std::uint8_t screenAttr = Screen.TextAttr;
    std::string out;
    std::uint8_t previous = 0;
    for (int row = kCaptureFirstRow; row <= kCaptureLastRow; ++row) {
        for (int col = 1; col <= kCaptureLastCol; ++col) {
            const TCharInfo& cell = image.Data[row][col];
            const std::uint8_t a = cell.Attributes;
            if (a != previous) {
                out += xAnsi_Color(a & 15, screenAttr).view();
                // A blinking attribute (128 and up) names no background colour.
                out += xAnsi_Color(static_cast<std::uint8_t>(a / 16 + 16), screenAttr).view();
            }
            out += static_cast<char>(cell.UnicodeChar);
            previous = a;
        }
        if (row != kCaptureLastRow) out += "\r\n";
    }
    WriteFileBytes(fileName, out);
}

ShortStr StripC(const ShortStr& text) {
    ShortStr s = text;
    for (std::size_t i = 0; i < s.Length(); ++i)
        if (s[i] < 32 || s[i] > 125) s[i] = ' ';
    return s;
}

bool ReadSauceInfo(const ShortStr& fileName, RecSauceInfo& rec) {
    const int fd = ::open(fileName.str().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FatalIOError("open", fileName, IOCodeOfErrno(errno));
    // A file shorter than the record cannot be positioned before its end: it
    // is read whole from its start, into a record cleared first.
    (void)::lseek(fd, -static_cast<off_t>(kSauceSize), SEEK_END);
    rec = RecSauceInfo{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&rec);
    std::size_t got = 0;
    while (got < kSauceSize) {
        const ssize_t r = ::read(fd, bytes + got, kSauceSize - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) FatalIOError("read", fileName, IOCodeOfErrno(errno));
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (::close(fd) != 0 && errno != EINTR) FatalIOError("close", fileName, IOCodeOfErrno(errno));
    WriteLn(StripC(ShortStr(std::string_view(rec.Title, sizeof rec.Title))));
    return std::memcmp(rec.ID, "SAUCE", 5) == 0;
}
