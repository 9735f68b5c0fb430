// Feeds arbitrary coordinates, lengths, pipe-coded text and image streams to
// the output object: it must stay within its arrays and keep its cursor and
// buffer limits. Output goes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console_output.h"
#include "fuzz_reader.h"

namespace {

// One output object serves every input, so its cursor, window, buffer and image state carry over
// from one run to the next.
TOutput* screen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // Descriptor 1 is pointed at /dev/null just before this, so whatever the object writes is
    // thrown away.
    screen = new TOutput(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader in{data, size};
    TOutput& s = *screen;
    // The image is static, so an image taken by GetScreenImage in one step, or in an earlier
    // input, can feed the put and image-write steps later.
    static TConsoleImageRec image;
    while (in.n > 0) {
        // Each step reads one byte and takes it modulo 12 to pick an operation. The loop ends once
        // the reader has no bytes left.
        switch (in.Byte() % 12) {
            case 0: s.WriteXYPipe(in.Int(), in.Int(), in.Int(), in.Int(), in.Text()); break;
            case 1: s.WritePipe(in.Text()); break;
            case 2: s.WriteXY(in.Byte(), in.Byte(), in.Byte(), in.Text()); break;
            case 3: {
                const std::uint8_t x1 = in.Byte(), y1 = in.Byte(), x2 = in.Byte(), y2 = in.Byte();
                s.GetScreenImage(x1, y1, x2, y2, image);
                break;
            }
            case 4: s.PutScreenImage(image); break;
            case 5: {
                // Read in declaration order, so the first Int becomes x2.
                const std::int32_t x2 = in.Int(), x1 = in.Int(), y1 = in.Int();
                // The length is up to 1020 bytes but is capped by what is left. For example, a
                // byte of 10 with 25 bytes left gives 25.
                const std::size_t len = std::min<std::size_t>(in.Byte() * 4u, in.n);
                s.LoadScreenImage(in.p, static_cast<std::int32_t>(len), x2, x1, y1);
                // The reader is moved past the image bytes so they are not read again as
                // operations.
                in.p += len;
                in.n -= len;
                break;
            }
            case 6: {
                const std::uint8_t y1 = in.Byte(), y2 = in.Byte();
                s.SetWindow(1, y1, 80, y2, in.Byte() & 1);
                s.ClearScreen();
                break;
            }
            case 7: s.WriteStr(in.Text()); break;
            case 8: s.ImageWriteXYStr(image, in.Int(), in.Int(), in.Byte(), in.Text()); break;
            case 9: s.ImageWriteStr(image, in.Byte(), in.Text()); break;
            case 10: s.PutScreenLine(image, static_cast<std::uint16_t>(in.Int())); break;
            case 11: s.WriteLine(in.Text()); break;
        }
        // After every step the buffer must be under its limit and the cursor in columns 1 to 80;
        // aborting makes the fuzzer record the input.
        if (s.OutBufLen >= OutBufSize || s.CursorX < 1 || s.CursorX > 80) std::abort();
    }
    // The full 80 by 25 window is set back so that the next input starts from the same window.
    s.SetWindow(1, 1, 80, 25, true);
    return 0;
}
