#include "mapbytes.h"

namespace mapbytes {

namespace {
std::string BspBody(std::string_view entities, std::uint32_t headerbytes) {
    // Entities lump right behind a 15-entry lump directory; the other lumps
    // are empty and point at the end, which no reader of ours looks at.
    std::uint32_t lumpofs = headerbytes + 15 * 8;
    std::uint32_t lumplen = static_cast<std::uint32_t>(entities.size() + 1);
    Bytes d;
    d.U32(lumpofs).U32(lumplen);
    for (int i = 1; i < 15; ++i) d.U32(lumpofs + lumplen).U32(0);
    d.Raw(entities).Raw(std::string_view("\0", 1));
    return d.b;
}
}  // namespace

std::string Bsp29(std::string_view entities) {
    return Bytes().U32(29).Raw(BspBody(entities, 4)).b;
}

std::string Ibsp(std::string_view entities, std::uint32_t version) {
    return Bytes().Raw("IBSP").U32(version).Raw(BspBody(entities, 8)).b;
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
