// Keyboard input: raw bytes from standard input, terminal escape sequences
// decoded into PC key codes.
//
// Ordinary keys arrive as their byte (127 as 8, Backspace); extended keys as
// a 0 byte followed by the PC scan code (72 Up, 59 F1, ...); ESC followed by
// a letter, digit, "-" or "=" gives the PC Alt code; a lone ESC arrives as 27
// after 10 ms. Input that decodes to no key makes ReadKey return 0 with
// nothing queued after it.
//
// The object never writes to the terminal and never changes its settings:
// it relies on the raw mode that the output object sets on the same terminal.
#pragma once

#include <cstdint>

#include "utils/xfileio.h"  // WaitMS: the millisecond sleep used between escape bytes

// What the keyboard object needs from its input. The default reads
// descriptor 0; tests and the fuzz target substitute a scripted source so
// that the decoder is driven by bytes and a clock of their own.
class TInputPort {
public:
    // Reads up to Max bytes into Buf, blocking until at least one is there.
    // Returns the count, 0 at the end of input, -1 on a failure.
    virtual std::int32_t Read(std::uint8_t* Buf, std::int32_t Max) = 0;
    // True when input is readable within MS milliseconds (-1: no limit,
    // 0: at once). The end of input counts as readable.
    virtual bool Poll(std::int32_t MS) = 0;
    // Sleeps MS milliseconds.
    virtual void Sleep(std::uint16_t MS) = 0;
    // Waits without limit until input is readable (true) or WakeKeyWait is
    // called (false). A port without wake-ups waits as Poll(-1).
    virtual bool WaitOrWake() {
        Poll(-1);
        return true;
    }

protected:
    ~TInputPort() = default;
};

// The port on descriptor 0: read(2) retried on EINTR and EAGAIN, select(2)
// for Poll, WaitMS for Sleep.
TInputPort& StdInputPort();

// Wake-ups of that port's WaitOrWake, through a pipe of its own: set up by
// EnableKeyWake (once; before any signal handler calls WakeKeyWait),
// given by WakeKeyWait (async-signal-safe), and dropped by ClearKeyWake.
void EnableKeyWake();
void WakeKeyWait();
void ClearKeyWake();

// Raw bytes ring and decoded-key queue sizes.
inline constexpr std::int32_t TtyBufSize = 256;
inline constexpr std::int32_t KeyBufSize = 20;

// Keys whose Alt codes AltCodeStr holds at the same position (38 each).
inline constexpr char AltKeyStr[] = "qwertyuiopasdfghjklzxcvbnm1234567890-=";
extern const std::uint8_t AltCodeStr[38];

// One step of the escape decoder: the state reached after Ch arrives in
// State, and the key bytes that step delivers (at most three). The states
// are named in console/keycodes.h. GiveBack leaves Ch unread, for the next
// ReadKey to take as the start of a key of its own.
struct TEscStep {
    std::uint8_t Next = 0;
    std::uint8_t Count = 0;
    std::uint8_t Keys[3] = {0, 0, 0};
    bool GiveBack = false;
};
TEscStep EscDecodeStep(std::uint8_t State, std::uint8_t Ch);
// The key bytes that an unfinished sequence in State delivers when no
// further byte follows in time (Next is then 0).
TEscStep EscTimeOut(std::uint8_t State);

// One key as NextKey delivers it.
struct TKey {
    enum class TKind : std::uint8_t {
        Plain,     // Code is the key's byte
        Extended,  // Code is the key's PC scan code
        Ended,     // standard input has ended or failed: no key will come
        Resized,   // the wait was woken (the window was resized); NextKey(true) only
    };
    TKind Kind = TKind::Ended;
    std::uint8_t Code = 0;

    bool IsPlain(std::uint8_t Byte) const { return Kind == TKind::Plain && Code == Byte; }
    bool IsExtended() const { return Kind == TKind::Extended; }
    bool IsEnd() const { return Kind == TKind::Ended; }
    bool operator==(const TKey&) const = default;
};

class TInputLinux {
public:
    TInputLinux();                               // reads descriptor 0
    explicit TInputLinux(TInputPort& Port);      // reads the given port
    virtual ~TInputLinux();
    TInputLinux(const TInputLinux&) = delete;
    TInputLinux& operator=(const TInputLinux&) = delete;

    // Ring of raw bytes read from the input.
    std::uint8_t TtyBuf[TtyBufSize] = {};
    std::int32_t TtyCount = 0;  // unread bytes, 0..256
    std::int32_t TtyHead = 0;   // where the next read stores, 0..255
    std::int32_t TtyTail = 0;   // next unread byte, 0..255
    // Queue of decoded key bytes; one slot always stays free.
    std::uint8_t KeyBuf[KeyBufSize] = {};
    std::int32_t KeyHead = 0;  // next free slot
    std::int32_t KeyTail = 0;  // next byte to deliver

    // The next raw byte, reading the input when the ring is empty (one read
    // of at most the rest of the array); 0 when none could be read.
    std::uint8_t TTYRecvChar();
    void PushKey(std::uint8_t Ch);  // dropped when the queue is full
    std::uint8_t PopKey();          // 0 when the queue is empty
    void PushExt(std::uint8_t Code);  // 0, then Code
    std::uint8_t fAltKey(std::uint8_t Ch) const;  // 0 for keys without an Alt code
    bool SysKeyPressed();
    bool KeyPressed();  // never waits
    // True at once when something is queued or buffered, else waits up to MS
    // milliseconds (-1: no limit) for input; reads nothing.
    bool KeyWait(std::int32_t MS);
    std::uint8_t ReadKey();  // waits for a key
    // ReadKey for callers that take a 0 as the first half of an extended
    // key: a 0 with no scan code queued behind it (input that decoded to no
    // key, a typed NUL byte) is passed over, so that the next key is read as
    // itself and not as the scan code. The result is a key byte, a 0 whose
    // scan code the next ReadKey gives, or 0 once the input has ended.
    std::uint8_t ReadKnownKey();
    // One whole key, waiting for it: a plain key's byte, an extended key's
    // scan code, or the end of input once every key decoded before it has
    // been taken. Input that decodes to no key is passed over. With
    // StopOnResize, a wake-up of the port's wait (WakeKeyWait) ends the
    // wait for a key with Resized.
    TKey NextKey(bool StopOnResize = false);
    void PurgeInputData();   // discards every queued key and typed byte

    // True once the input has ended or failed (keys decoded before may still
    // be queued). From then on ReadKey returns 0 at once on every call and
    // KeyPressed is True.
    bool InputEnded() const { return Ended; }

private:
    TInputPort* Port;
    bool Ended = false;
};
