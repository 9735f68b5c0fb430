// Streaming ANSI writer on arbitrary bytes, split into several calls so that
// sequences span them. The console draws into /dev/null; its input is a pipe
// that never brings a key.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ansi/xansi.h"
#include "console/xcrt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int keys[2];
    if (::pipe(keys) != 0) return 0;
    ::dup2(keys[0], 0);  // the write end stays open: no key, no end of input
    int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(sink, 1);
    ConsoleStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input starts from the unit's start-up state and a fresh screen.
    AnsiEscape = false;
    AnsiBracket = false;
    AnsiBuffer.clear();
    AnsiCnt = 1;
    for (auto& p : AnsiParams) p = 0;
    AnsiXY = 0x0101;
    Screen.SetTextAttr(7);
    GotoXY(1, 1);
    if (size == 0) return 0;
    // The first byte gives the length of the calls' pieces.
    std::size_t piece = data[0] % 16 + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        std::size_t n = rest.size() < piece ? rest.size() : piece;
        AWrite(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    return 0;
}
