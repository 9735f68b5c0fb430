#include "console/console_input_linux.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "console/keycodes.h"

const std::uint8_t AltCodeStr[38] = {
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,   // q w e r t y u i o p
    30,  31,  32,  33,  34,  35,  36,  37,  38,        // a s d f g h j k l
    44,  45,  46,  47,  48,  49,  50,                  // z x c v b n m
    120, 121, 122, 123, 124, 125, 126, 127, 128, 129,  // 1 .. 9 0
    130, 131,                                          // - =
};

namespace {

std::int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for descriptor 0 to become readable; MS < 0 waits without limit.
// A failing select other than EINTR counts as readable, so that the read
// that follows sees the failure and the end of input is recorded. An
// interrupted wait resumes with what is left of the time-out, so that
// signals cannot stretch it.
bool WaitReadable(std::int32_t MS) {
    const std::int64_t deadline = MonotonicMs() + (MS < 0 ? 0 : MS);
    std::int64_t left = MS;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
        int r = select(1, &set, nullptr, nullptr, MS < 0 ? nullptr : &tv);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
        if (MS >= 0) left = std::max<std::int64_t>(0, deadline - MonotonicMs());
    }
}

// The pipe of WakeKeyWait: read end, write end; both non-blocking.
int WakePipe[2] = {-1, -1};

void DrainWakePipe() {
    char buf[64];
    while (read(WakePipe[0], buf, sizeof buf) > 0) {
    }
}

class TStdInputPort final : public TInputPort {
public:
    constexpr TStdInputPort() = default;

    std::int32_t Read(std::uint8_t* Buf, std::int32_t Max) override {
        for (;;) {
            ssize_t n = read(0, Buf, static_cast<std::size_t>(Max));
            if (n >= 0) return static_cast<std::int32_t>(n);
            if (errno == EINTR) continue;
            // A non-blocking descriptor: wait for the byte instead of spinning.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitReadable(-1);
                continue;
            }
            return -1;
        }
    }
    bool Poll(std::int32_t MS) override { return WaitReadable(MS); }
    void Sleep(std::uint16_t MS) override { WaitMS(MS); }

    // The signal that wakes the wait writes to the pipe, so that it is not
    // lost when it comes just before select.
    bool WaitOrWake() override {
        if (WakePipe[0] < 0) return WaitReadable(-1);
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(0, &set);
            FD_SET(WakePipe[0], &set);
            const int r = select(WakePipe[0] + 1, &set, nullptr, nullptr, nullptr);
            if (r < 0 && errno == EINTR) continue;
            // A failing select counts as readable, as in WaitReadable.
            if (r <= 0 || !FD_ISSET(WakePipe[0], &set)) return true;
            DrainWakePipe();
            return false;
        }
    }
};

constinit TStdInputPort StdPort;

TEscStep Keys(std::uint8_t next) { return TEscStep{next, 0, {0, 0, 0}}; }
TEscStep Keys(std::uint8_t next, std::uint8_t a) { return TEscStep{next, 1, {a, 0, 0}}; }
TEscStep Keys(std::uint8_t next, std::uint8_t a, std::uint8_t b) { return TEscStep{next, 2, {a, b, 0}}; }
TEscStep Keys(std::uint8_t next, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return TEscStep{next, 3, {a, b, c}};
}
// An extended key: 0 and its scan code.
TEscStep Ext(std::uint8_t code, std::uint8_t next = kEscDone) { return Keys(next, 0, code); }

std::uint8_t AltCodeOf(std::uint8_t ch) {
    for (int i = 0; i < 38; ++i)
        if (static_cast<std::uint8_t>(AltKeyStr[i]) == ch) return AltCodeStr[i];
    return 0;
}

TEscStep AfterEsc(std::uint8_t ch) {
    if (ch == kLineFeed) return Keys(kEscDone, kLineFeed);  // ESC LF is LF alone
    // Every key of the Alt table has a code above 0.
    if (const std::uint8_t alt = AltCodeOf(ch); alt != 0) return Ext(alt);
    if (ch == 'O') return Keys(kEscSs3);
    if (ch == '[') return Keys(kEscCsi);
    // rxvt-unicode and PuTTY send Alt with a cursor, editing or function key
    // as ESC and that key's sequence.
    if (ch == kEsc) return Keys(kEscAfterEscEsc);
    return Keys(kEscDone, kEsc, ch);
}

// ESC ESC: the key without Alt when its sequence follows; otherwise two Esc
// keys, and the byte starts a key of its own.
TEscStep AfterEscEsc(std::uint8_t ch) {
    if (ch == '[') return Keys(kEscCsi);
    if (ch == 'O') return Keys(kEscSs3);
    TEscStep twoEsc = Keys(kEscDone, kEsc, kEsc);
    twoEsc.GiveBack = true;
    return twoEsc;
}

TEscStep AfterCsi(std::uint8_t ch) {  // ESC [
    switch (ch) {
        case '1': return Keys(kEscCsi1);
        case '2': return Keys(kEscCsi2);
        case '3': return Keys(kEscCsi3);
        case '4': return Keys(kEscCsi4);
        case '5': return Ext(kPgUp, kEscSwallow);
        case '6': return Ext(kPgDn, kEscSwallow);
        // rxvt's and rxvt-unicode's Home and End.
        case '7': return Ext(kHome, kEscSwallow);
        case '8': return Ext(kEnd, kEscSwallow);
        case 'A': return Ext(kUp);
        case 'B': return Ext(kDown);
        case 'C': return Ext(kRight);
        case 'D': return Ext(kLeft);
        // rxvt-unicode's Shift with the arrows.
        case 'a': return Ext(kUp);
        case 'b': return Ext(kDown);
        case 'c': return Ext(kRight);
        case 'd': return Ext(kLeft);
        // xterm's and VTE's End outside application cursor mode, beside
        // their Home (ESC [ H).
        case 'F': return Ext(kEnd);
        // The keypad centre, a plain "5": ESC [ E with NumLock off on xterm,
        // VTE, kitty, foot and st.
        case 'E':
        case 'G': return Keys(kEscDone, '5');
        case 'H': return Ext(kHome);
        case 'K': return Ext(kEnd);
        // st's Ctrl with End, Insert and Delete, and its Delete.
        case 'J': return Ext(kEnd);
        case 'L': return Ext(kInsert);
        case 'M': return Ext(kDelete);
        case 'P': return Ext(kDelete);
        case 'U': return Ext(kPgDn);
        case 'V': return Ext(kPgUp);
        case '[': return Keys(kEscCsiCsi);
        default: return Keys(kEscDone, kEsc, '[', ch);
    }
}

TEscStep AfterCsiCsi(std::uint8_t ch) {  // ESC [ [: F1 to F5
    if (ch >= 'A' && ch <= 'E') return Ext(static_cast<std::uint8_t>(kF1 + (ch - 'A')));
    return Keys(kEscDone);
}

TEscStep AfterCsi1(std::uint8_t ch) {  // ESC [ 1
    switch (ch) {
        case '5': return Keys(kEscCsi15);
        case '7': return Ext(kF6, kEscSwallow);
        case '8': return Ext(kF7, kEscSwallow);
        case '9': return Ext(kF8, kEscSwallow);
        case '~': return Ext(kHome);
        default: return Keys(kEscSwallow);
    }
}

TEscStep AfterCsi4(std::uint8_t ch) {  // ESC [ 4
    // st's Insert; otherwise End, whose "~" (or whatever came) is taken.
    return ch == 'h' ? Ext(kInsert) : Ext(kEnd);
}

TEscStep AfterCsi2(std::uint8_t ch) {  // ESC [ 2
    switch (ch) {
        case '0': return Keys(kEscCsi20);
        case '1': return Ext(kF10, kEscSwallow);
        case '3': return Ext(kF11, kEscSwallow);
        case '4': return Ext(kF12, kEscSwallow);
        case '5': return Ext(kFuncKey25, kEscSwallow);
        case '6': return Ext(kFuncKey26, kEscSwallow);
        case '8': return Ext(kFuncKey28, kEscSwallow);
        case '9': return Ext(kFuncKey29, kEscSwallow);
        case '~': return Ext(kInsert);
        default: return Keys(kEscSwallow);
    }
}

TEscStep AfterCsi20(std::uint8_t ch) {  // ESC [ 2 0
    // ESC [ 2 0 0 ~ and ESC [ 2 0 1 ~ enclose a bracketed paste, which a
    // program before may have left switched on: the text alone is typed.
    if (ch == '0' || ch == '1') return Keys(kEscSwallow);
    return Ext(kF9);  // its "~" (or whatever came) is taken
}

TEscStep AfterCsi3(std::uint8_t ch) {  // ESC [ 3
    switch (ch) {
        case '1': return Ext(kFuncKey31, kEscSwallow);
        case '2': return Ext(kFuncKey32, kEscSwallow);
        case '3': return Ext(kFuncKey33, kEscSwallow);
        case '4': return Ext(kFuncKey34, kEscSwallow);
        case '~': return Ext(kDelete);
        default: return Keys(kEscSwallow);
    }
}

TEscStep AfterSs3(std::uint8_t ch) {  // ESC O
    switch (ch) {
        case 'A': return Ext(kUp);
        case 'B': return Ext(kDown);
        case 'C': return Ext(kRight);
        case 'D': return Ext(kLeft);
        // rxvt-unicode's Ctrl with the arrows.
        case 'a': return Ext(kUp);
        case 'b': return Ext(kDown);
        case 'c': return Ext(kRight);
        case 'd': return Ext(kLeft);
        case 'E': return Keys(kEscDone, '5');  // the keypad centre from tmux and screen
        case 'F': return Ext(kEnd);
        case 'H': return Ext(kHome);
        case 'P': return Ext(kF1);
        case 'Q': return Ext(kF2);
        case 'R': return Ext(kF3);
        case 'S': return Ext(kF4);
        // The keypad in application mode, left on by a program before.
        case 'M': return Keys(kEscDone, kEnter);
        case 'X': return Keys(kEscDone, '=');
        default:
            // ESC O j .. ESC O y: * + , - . / and the digits 0 to 9.
            if (ch >= 'j' && ch <= 'y') return Keys(kEscDone, static_cast<std::uint8_t>('*' + (ch - 'j')));
            return Keys(kEscDone);
    }
}

TEscStep AfterCsi15(std::uint8_t ch) {  // ESC [ 1 5
    return ch == '~' ? Ext(kF5) : Keys(kEscDone);
}

}  // namespace

TInputPort& StdInputPort() { return StdPort; }

void EnableKeyWake() {
    if (WakePipe[0] < 0 && pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) WakePipe[0] = WakePipe[1] = -1;
}

void WakeKeyWait() {
    if (WakePipe[1] < 0) return;
    const int saved = errno;
    // A full pipe holds a wake-up already.
    [[maybe_unused]] const ssize_t written = write(WakePipe[1], "", 1);
    errno = saved;
}

void ClearKeyWake() {
    if (WakePipe[0] >= 0) DrainWakePipe();
}

TEscStep EscDecodeStep(std::uint8_t State, std::uint8_t Ch) {
    switch (State) {
        case kEscAfterEsc: return AfterEsc(Ch);
        case kEscCsi: return AfterCsi(Ch);
        case kEscCsiCsi: return AfterCsiCsi(Ch);
        case kEscCsi1: return AfterCsi1(Ch);
        case kEscCsi2: return AfterCsi2(Ch);
        case kEscCsi3: return AfterCsi3(Ch);
        case kEscSs3: return AfterSs3(Ch);
        case kEscCsi15: return AfterCsi15(Ch);
        case kEscAfterEscEsc: return AfterEscEsc(Ch);
        case kEscCsi4: return AfterCsi4(Ch);
        case kEscCsi20: return AfterCsi20(Ch);
        default: return Keys(kEscDone);  // kEscSwallow takes the byte; other states do not occur
    }
}

TEscStep EscTimeOut(std::uint8_t State) {
    switch (State) {
        case kEscAfterEsc: return Keys(kEscDone, kEsc);  // a lone Esc
        case kEscAfterEscEsc: return Keys(kEscDone, kEsc, kEsc);
        case kEscCsi4: return Ext(kEnd);
        case kEscCsi20: return Ext(kF9);
        default: return Keys(kEscDone);  // an unfinished sequence gives no key
    }
}

TInputLinux::TInputLinux() : Port(&StdPort) {}
TInputLinux::TInputLinux(TInputPort& Port) : Port(&Port) {}
TInputLinux::~TInputLinux() = default;

std::uint8_t TInputLinux::TTYRecvChar() {
    if (TtyCount == 0 && !Ended) {
        // One read into the free part of the array, never wrapping around its
        // end, so that a burst (a whole escape sequence) costs one read.
        std::int32_t n = Port->Read(TtyBuf + TtyHead, TtyBufSize - TtyHead);
        if (n > 0) {
            TtyCount += n;
            TtyHead += n;
            if (TtyHead >= TtyBufSize) TtyHead = 0;
        } else {
            Ended = true;
        }
    }
    if (TtyCount == 0) return 0;
    std::uint8_t ch = TtyBuf[TtyTail];
    --TtyCount;
    if (++TtyTail >= TtyBufSize) TtyTail = 0;
    return ch;
}

void TInputLinux::PushKey(std::uint8_t Ch) {
    std::int32_t next = KeyHead + 1 >= KeyBufSize ? 0 : KeyHead + 1;
    if (next == KeyTail) return;
    KeyBuf[KeyHead] = Ch;
    KeyHead = next;
}

std::uint8_t TInputLinux::PopKey() {
    if (KeyHead == KeyTail) return 0;
    std::uint8_t ch = KeyBuf[KeyTail];
    KeyTail = KeyTail + 1 >= KeyBufSize ? 0 : KeyTail + 1;
    return ch;
}

void TInputLinux::PushExt(std::uint8_t Code) {
    PushKey(0);
    PushKey(Code);
}

std::uint8_t TInputLinux::fAltKey(std::uint8_t Ch) const { return AltCodeOf(Ch); }

bool TInputLinux::SysKeyPressed() {
    // At the end of input nothing more is read: it counts as readable, as
    // select reports it, without another system call.
    return TtyCount > 0 || Ended || Port->Poll(0);
}

bool TInputLinux::KeyPressed() { return KeyHead != KeyTail || SysKeyPressed(); }

bool TInputLinux::KeyWait(std::int32_t MS) {
    if (KeyHead != KeyTail || TtyCount > 0 || Ended) return true;
    return Port->Poll(MS < 0 ? -1 : MS);
}

std::uint8_t TInputLinux::ReadKey() {
    if (KeyHead != KeyTail) return PopKey();
    if (!SysKeyPressed()) Port->Poll(-1);
    std::uint8_t ch = TTYRecvChar();
    if (ch == kDel) {
        PushKey(kBackspace);
    } else if (ch != kEsc) {
        PushKey(ch);
    } else {
        // The rest of a sequence must follow within 10 ms of each byte; a
        // sequence is decoded within this call or abandoned.
        std::uint8_t state = kEscAfterEsc;
        Port->Sleep(10);
        while (state != kEscDone && SysKeyPressed()) {
            const std::int32_t tail = TtyTail;
            const TEscStep step = EscDecodeStep(state, TTYRecvChar());
            for (std::uint8_t i = 0; i < step.Count; ++i) PushKey(step.Keys[i]);
            // Only a byte taken from the ring goes back (at the end of input
            // the decoder is handed a 0 that was never there).
            if (step.GiveBack && TtyTail != tail) {
                TtyTail = tail;
                ++TtyCount;
            }
            state = step.Next;
            if (state != kEscDone) Port->Sleep(10);
        }
        const TEscStep late = EscTimeOut(state);
        for (std::uint8_t i = 0; i < late.Count; ++i) PushKey(late.Keys[i]);
    }
    return PopKey();
}

std::uint8_t TInputLinux::ReadKnownKey() {
    for (;;) {
        const std::uint8_t key = ReadKey();
        if (key != 0 || KeyHead != KeyTail || Ended) return key;
    }
}

TKey TInputLinux::NextKey(bool StopOnResize) {
    for (;;) {
        const bool nothingYet = KeyHead == KeyTail && TtyCount == 0 && !Ended;
        if (StopOnResize && nothingYet && !Port->WaitOrWake()) return TKey{TKey::TKind::Resized, 0};
        const std::uint8_t key = ReadKey();
        if (key != 0) return TKey{TKey::TKind::Plain, key};
        if (KeyHead != KeyTail) return TKey{TKey::TKind::Extended, PopKey()};
        if (Ended) return TKey{TKey::TKind::Ended, 0};
        // Input that decoded to no key, or a typed NUL byte: wait on.
    }
}

void TInputLinux::PurgeInputData() {
    // At the end of input KeyPressed stays True; stop there instead of
    // reading zeros for ever.
    while (KeyPressed() && !(Ended && KeyHead == KeyTail && TtyCount == 0)) ReadKey();
}
