// The hash of the census's names: classnames, keys and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A hash of short texts a word at a time; the last step mixes every input
// bit into the low bits (a table's slot) and the high bits (a tag). Made
// part of each caller: every field a census keeps is hashed once or twice.
inline std::uint64_t HashName(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (n > 0) {
        // The last one to seven bytes, taken without a copy of variable
        // length: two loads that may overlap, or the first, middle and last
        // byte. Either way they determine the bytes, given the length that
        // h already holds.
        std::uint64_t w;
        if (n >= 4) {
            std::uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            w = lo | std::uint64_t{hi} << 32;
        } else {
            const auto byte = [&](std::size_t i) {
                return std::uint64_t{static_cast<unsigned char>(p[i])};
            };
            w = byte(0) | byte(n >> 1) << 8 | byte(n - 1) << 16;
        }
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}
