/*
 * Builds minimal map and archive files through Bytes: BSP files whose only filled lump is the
 * entities text, Quake PACK archives, and zips of stored entries. Each returns the finished bytes
 * as a string.
 */
#include "mapbytes.h"

namespace mapbytes {

namespace {
// headerbytes is 4 for the version alone, or 8 for magic and version. Each lump entry is an offset
// and a length. Bsp29("{}") gives lumpofs 4 + 15*8 = 124, lumplen 3 counting the closing NUL, and
// 14 empty lumps at 127, the file's end.
std::string BspBody(std::string_view entities, std::uint32_t headerbytes, std::uint32_t lumps) {
    // Entities lump right behind the lump directory; the other lumps are
    // empty and point at the end of the map.
    std::uint32_t lumpofs = headerbytes + lumps * 8;
    std::uint32_t lumplen = static_cast<std::uint32_t>(entities.size() + 1);
    Bytes d;
    d.U32(lumpofs).U32(lumplen);
    for (std::uint32_t i = 1; i < lumps; ++i) d.U32(lumpofs + lumplen).U32(0);
    d.Raw(entities).Raw(std::string_view("\0", 1));
    return d.b;
}
}  // namespace

std::string Bsp29(std::string_view entities) {
    return Bytes().U32(29).Raw(BspBody(entities, 4, 15)).b;
}

std::string Ibsp(std::string_view entities, std::uint32_t version) {
    // Quake 3 maps (version 46) have 17 lumps; Quake 2 maps and the versions
    // no game wrote get Quake 2's 19.
    const std::uint32_t lumps = version == 46 ? 17 : 19;
    return Bytes().Raw("IBSP").U32(version).Raw(BspBody(entities, 8, lumps)).b;
}

// The 12-byte header holds "PACK", the directory offset and the directory length. Data start at 12
// and the directory follows them. Entries of 10 and 5 bytes sit at 12 and 22, and the directory
// starts at 27.
std::string Pack(const std::vector<PackEntry>& entries) {
    Bytes data, dir;
    std::uint32_t pos = 12;
    for (const auto& e : entries) {
        dir.Name(e.name, 56).U32(pos).U32(static_cast<std::uint32_t>(e.data.size()));
        data.Raw(e.data);
        pos += static_cast<std::uint32_t>(e.data.size());
    }
    return Bytes().Raw("PACK").U32(pos).U32(static_cast<std::uint32_t>(dir.size()))
        .Raw(data.b).Raw(dir.b).b;
}

namespace {

std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

std::string StoredZip(const std::vector<PackEntry>& entries) {
    Bytes local, central;
    for (const auto& e : entries) {
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto namelen = static_cast<std::uint16_t>(e.name.size());
        const std::uint32_t crc = Crc32(e.data);
        const auto at = static_cast<std::uint32_t>(local.size());
        // version 2.0, no flags, stored, a fixed time and date (1 Jan 2000)
        local.U32(0x04034b50).U16(20).U16(0).U16(0).U16(0).U16(0x2821);
        local.U32(crc).U32(size).U32(size).U16(namelen).U16(0).Raw(e.name).Raw(e.data);
        central.U32(0x02014b50).U16(20).U16(20).U16(0).U16(0).U16(0).U16(0x2821);
        central.U32(crc).U32(size).U32(size).U16(namelen).U16(0).U16(0).U16(0).U16(0).U32(0);
        central.U32(at).Raw(e.name);
    }
    const auto count = static_cast<std::uint16_t>(entries.size());
    Bytes end;
    end.U32(0x06054b50).U16(0).U16(0).U16(count).U16(count);
    end.U32(static_cast<std::uint32_t>(central.size()))
        .U32(static_cast<std::uint32_t>(local.size()));
    end.U16(0);
    return local.b + central.b + end.b;
}

}  // namespace mapbytes
