// The help-screen renderer's parameter reading as first written: each
// number is cut off the front of the text, which moves the rest of the text
// every time and so is quadratic in its length. Tests and a benchmark check
// the renderer's reader against it.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

inline std::int32_t ReferenceParseNumber(std::string& params) {
    std::int64_t value = 0;
    std::size_t i = 0;
    while (i < params.size() && params[i] >= '0' && params[i] <= '9') {
        std::int64_t next = value * 10 + (params[i] - '0');
        if (next > 2147483647) break;
        value = next;
        ++i;
    }
    params.erase(0, i < params.size() ? i + 1 : i);
    return static_cast<std::int32_t>(value);
}

}  // namespace reference
