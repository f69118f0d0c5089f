// The bytes of small PACK archives and BSP maps, made in memory: the
// fixtures of the tests and the maps of the bundled sample come from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapbytes {

// Little-endian byte builder for binary fixtures.
struct Bytes {
    std::string b;
    Bytes& Raw(std::string_view s) { b.append(s); return *this; }
    Bytes& U16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // A fixed-width field: the text, then NULs up to `width` bytes.
    Bytes& Name(std::string_view s, std::size_t width) {
        b.append(s.substr(0, width));
        if (s.size() < width) b.append(width - s.size(), '\0');
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

// A version-29 BSP whose entities lump holds `entities` and a final NUL,
// placed right after the header and a lump directory of 15 entries.
std::string Bsp29(std::string_view entities);
// An IBSP (version 38: Quake 2, 46: Quake 3) with the entities lump laid
// out the same way behind its directory of 19 or 17 entries.
std::string Ibsp(std::string_view entities, std::uint32_t version = 38);

struct PackEntry {
    std::string name;
    std::string data;
};
// A PACK archive: header, the entries' data back to back, then the directory.
std::string Pack(const std::vector<PackEntry>& entries);
// A zip archive (.pk3) whose entries are stored, not compressed: local
// headers and data, the central directory, its end record.
std::string StoredZip(const std::vector<PackEntry>& entries);

}  // namespace mapbytes
