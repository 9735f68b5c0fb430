// Feeds arbitrary input, all arriving at once, to the key decoder and reads
// keys until the input has ended: every call must return, the rings must
// stay within their arrays, and the decoder must deliver a bounded number of
// key bytes per input byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console_input.h"

namespace {

class BytesPort final : public TInputPort {
public:
    BytesPort(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    std::int32_t Read(std::uint8_t* buf, std::int32_t max) override {
        if (max <= 0 || max > TtyBufSize) __builtin_trap();
        std::size_t n = left_ < static_cast<std::size_t>(max) ? left_ : static_cast<std::size_t>(max);
        if (n) std::memcpy(buf, data_, n);
        data_ += n;
        left_ -= n;
        return static_cast<std::int32_t>(n);
    }
    bool Poll(std::int32_t) override { return true; }  // data or the end: both readable
    void Sleep(std::uint16_t) override {}

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

void CheckState(const TInputLinux& in) {
    if (in.TtyCount < 0 || in.TtyCount > TtyBufSize) __builtin_trap();
    if (in.TtyHead < 0 || in.TtyHead >= TtyBufSize || in.TtyTail < 0 || in.TtyTail >= TtyBufSize) __builtin_trap();
    if (in.KeyHead < 0 || in.KeyHead >= KeyBufSize || in.KeyTail < 0 || in.KeyTail >= KeyBufSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BytesPort port(data, size);
    TInput in(port);
    // Each input byte yields at most three key bytes, each needing one call,
    // plus the call that meets the end.
    const std::size_t limit = 3 * size + 8;
    std::size_t calls = 0;
    while (!(in.InputEnded() && in.KeyHead == in.KeyTail && in.TtyCount == 0)) {
        in.ReadKey();
        CheckState(in);
        if (++calls > limit) __builtin_trap();
    }
    in.PurgeInputData();
    CheckState(in);
    return 0;
}
