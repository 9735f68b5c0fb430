// The fuzz targets' input taken apart byte by byte; past its end every
// read gives 0 or nothing, so any input drives a whole run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct FuzzReader {
    const std::uint8_t* p;
    std::size_t n;

    std::uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::int32_t Word() { return Byte() | Byte() << 8; }
    std::int32_t Int() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<std::int32_t>(v);
    }
    // A text of up to most bytes, its length taken from the next byte.
    std::string_view Text(std::size_t most = 255) {
        const std::size_t len = std::min<std::size_t>(Byte() % (most + 1), n);
        const std::string_view s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};
