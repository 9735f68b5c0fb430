// Feeds the field editor GetStr random key bytes, as a terminal would send
// them, under random field settings. After every call: the text keeps to its
// limits and its mode, the reports agree with it, and the field on the shadow
// screen shows a piece of the text followed by filler.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ansi/xmenuinput.h"
#include "console/xcrt.h"
#include "fuzz_reader.h"

namespace {

int keysIn = -1;  // write end of the pipe that is standard input

void Check(bool ok) {
    if (!ok) std::abort();
}

bool TakenByMode(std::uint8_t mode, std::uint8_t c) {
    const bool digit = c >= '0' && c <= '9';
    switch (mode) {
        case 0: return digit || c == '-';
        case 1: return c >= 32 && c <= 254;
        case 2: return c >= 32 && c <= 254 && !(c >= 'a' && c <= 'z');
        case 3: return digit || c == '/';
        default: return false;
    }
}

// The field's cells: text in Attr, then filler in FillAttr; the text is the
// piece of the result that starts at the first shown place.
void CheckField(std::uint8_t x, std::uint8_t y, std::uint8_t field, const std::string& text) {
    std::string shown;
    int col = x;
    for (; col < x + field && Screen.Buffer[y][col].Attributes == Attr; ++col)
        shown += static_cast<char>(Screen.Buffer[y][col].UnicodeChar);
    for (; col < x + field; ++col) {
        const TCharInfo cell = Screen.Buffer[y][col];
        Check(cell.Attributes == FillAttr && cell.UnicodeChar == FillChar);
    }
    if (shown.size() == field) {
        Check(text.find(shown) != std::string::npos);
    } else {
        Check(text.size() >= shown.size() && text.compare(text.size() - shown.size(), shown.size(), shown) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int keys[2];
    if (::pipe(keys) != 0) std::abort();
    ::dup2(keys[0], 0);
    keysIn = keys[1];
    const int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(sink, 1);
    ConsoleStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;  // the pipe holds the keys of one input at once
    FuzzReader in{data, size};
    const std::uint8_t x = in.Byte() % 80 + 1;
    const std::uint8_t y = in.Byte() % 25 + 1;
    const std::uint8_t field = in.Byte();
    const std::uint8_t max = in.Byte();
    const std::uint8_t mode = in.Byte() % 5;
    const MyString def(in.Text(90));
    LoChars = in.Text(4);
    LoChars += '\r';
    HiChars = in.Text(4);
    Attr = 31;
    FillAttr = 23;
    FillChar = 176;

    // The keys, then enough Enters that the last call ends whatever bytes an
    // unfinished escape sequence or extended key takes from them.
    std::string keys(reinterpret_cast<const char*>(in.p), in.n);
    keys += std::string(16, '\r');
    for (std::size_t done = 0; done < keys.size();) {
        const ssize_t w = ::write(keysIn, keys.data() + done, keys.size() - done);
        if (w <= 0) std::abort();
        done += static_cast<std::size_t>(w);
    }

    // Backspace, line feed and carriage return in the default move the cursor
    // instead of filling a cell, as in any text written to the screen.
    bool plainDefault = true;
    for (std::size_t i = 0; i < def.Length(); ++i) plainDefault = plainDefault && def[i] != 8 && def[i] != 10 && def[i] != 13;
    const bool fieldOnScreen = plainDefault && field >= 1 && x + field - 1 <= 80;
    const std::size_t longest = std::max<std::size_t>(def.Length(), std::min<std::size_t>(max, 80));
    while (Keyboard.KeyPressed()) {
        const MyString got = GetStr(x, y, field, max, mode, def);
        const std::string text = got.str();
        Check(text.size() <= longest);
        Check(Changed == (got != def));
        Check(LoChars.Pos(ExitCode) > 0 || HiChars.Pos(ExitCode) > 0);
        for (unsigned char c : text)
            if (def.Pos(c) == 0) Check(TakenByMode(mode, c));
        Check(WhereX() >= 1 && WhereX() <= 80 && WhereY() == y);
        if (fieldOnScreen) CheckField(x, y, field, text);
    }
    Keyboard.PurgeInputData();
    return 0;
}
