#include "mapbytes.h"

namespace mapbytes {

namespace {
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

}  // namespace mapbytes
