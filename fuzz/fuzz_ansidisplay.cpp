// Help-screen renderer on a file of arbitrary bytes. A first byte of 0xF0 or
// more puts filler before the rest of the input, so that it starts within
// the last 16 bytes of the first 4096-byte block, where the "|" look-ahead
// crosses into the next one. (Filler on every input would slow the run: each
// drawn byte is a write of its own.)
// The console draws into /dev/null; its input is a pipe that never brings a
// key.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ansi/xansi.h"
#include "console/xcrt.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int keys[2];
    if (::pipe(keys) != 0) return 0;
    ::dup2(keys[0], 0);  // the write end stays open: no key, no end of input
    int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(sink, 1);
    gPath = "/tmp/velmar-fuzz-ansidisplay-" + std::to_string(::getpid()) + ".ans";
    ConsoleStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file;
    if (size > 0 && data[0] >= 0xF0) file.assign(4096 - (data[0] & 0x0F), 'a');
    if (size > 0) file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    int fd = ::open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    bool written = ::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    ::close(fd);
    if (!written) return 0;
    Screen.SetTextAttr(7);
    GotoXY(1, 1);
    AnsiDisplay(ShortStr(gPath));
    ::unlink(gPath.c_str());
    return 0;
}
