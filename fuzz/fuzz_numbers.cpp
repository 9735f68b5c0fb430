// Feeds the number-text reader and Replace with arbitrary bytes.
// Input: text NUL old NUL new (missing parts are empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utils/xstrings.h"

namespace {

std::string_view NextPart(std::string_view& rest) {
    std::size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckNumber(const ShortStr& text) {
    const std::int32_t v = Str2Int(text);
    const std::int32_t a = StrToIntDef(text, 1), b = StrToIntDef(text, 2);
    const bool valid = a == b;
    Check(valid ? v == a : v == 0);
    // Decimal text reads back as the value it came from.
    Check(Str2Int(Int2Str(v)) == v);
    Check(Str2Int(ShortStr("$") + Int2Hex(v, 8)) == v);
    // Blanks and tabs in front change nothing; one behind spoils the number.
    Check(StrToIntDef(ShortStr(" \t") + text, 3) == (valid ? v : 3) || text.Length() > 253);
    Check(StrToIntDef(text + " ", 3) == 3 || text.Length() == 255);
}

void CheckReplace(const ShortStr& text, const ShortStr& oldText, const ShortStr& newText) {
    const ShortStr r = Replace(text, oldText, newText);
    if (oldText.Empty() || CIPos(oldText, newText) != 0) {
        Check(r == text);
        return;
    }
    Check(CIPos(oldText, r) == 0);
    if (CIPos(oldText, text) == 0) Check(r == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const ShortStr text(NextPart(rest));
    const ShortStr oldText(NextPart(rest));
    const ShortStr newText(NextPart(rest));
    CheckNumber(text);
    CheckNumber(oldText);
    CheckReplace(text, oldText, newText);
    return 0;
}
