// The map header reader of every form in the table, the lump check against
// the map's length, and the rebuilt map that pakbsp entities --replace
// writes.
//
// Input: the new entities text's length (one byte), the text, then the map.
//
// Properties: a header is only accepted when all of its directory lies in
// the bytes; a lump passes the check only when it lies whole in the map.
// A rebuilt map reads back in the same form with the new text, a NUL and
// nothing but NULs as its entities lump, every other lump byte for byte the
// same at an offset of the same alignment; a text no longer than the old one
// changes no length and no offset; a lump that holds offsets from the start
// of the file (Source's game lump) never moves; and a BSPX block that
// readers found behind the lumps is found there again with the same lumps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "mapedit.h"
#include "mapforms.h"

namespace {

std::string_view LumpOf(std::string_view map, const BSPDirectory& lump) {
    return map.substr(lump.offset, lump.size);
}

std::uint32_t Le32(std::string_view b, std::size_t at) {
    return GetLong(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

// The BSPX lumps a reader finds: the block at the 4-aligned end of the
// furthest lump, each of its lumps whole in the map. Empty when there is
// no such block.
std::vector<std::string> BspxLumps(std::string_view map, const MapHeader& h) {
    std::uint64_t end = 0;
    for (unsigned i = 0; i < h.lumpcount; ++i) end = std::max<std::uint64_t>(end, std::uint64_t{h.lumps[i].offset} + h.lumps[i].size);
    end = (end + 3) & ~std::uint64_t{3};
    std::vector<std::string> lumps;
    if (end + 8 > map.size() || map.substr(end, 4) != "BSPX") return lumps;
    const std::uint64_t count = Le32(map, end + 4);
    if (end + 8 + 32 * count > map.size()) return lumps;
    lumps.push_back("BSPX");
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t entry = end + 8 + 32 * i;
        const std::uint64_t offset = Le32(map, entry + 24), size = Le32(map, entry + 28);
        lumps.push_back(std::string(map.substr(entry, 24)) +
                        (offset + size <= map.size() ? std::string(map.substr(offset, size)) : "(outside)"));
    }
    return lumps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::string text(in.Take(in.Byte()));
    const std::string map(in.Rest());
    // The map in a block of its own size, where a read past it shows.
    fuzz::ExactCopy bytes(reinterpret_cast<const std::uint8_t*>(map.data()), map.size());

    MapHeader header;
    std::string error;
    if (!ReadMapHeader(bytes.data(), bytes.size(), &header, &error)) {
        fuzz::Check(!error.empty(), "ReadMapHeader: a refusal without a reason");
        return 0;
    }
    const MapForm& form = *header.form;
    fuzz::Check(header.headerbytes <= map.size() && header.lumpcount == form.lumpcount &&
                    header.lumpcount <= MaxMapLumps && form.entities < form.lumpcount &&
                    form.directoryat + header.lumpcount * LumpEntryBytes(form.entry) <= header.headerbytes,
                "ReadMapHeader: a directory beyond the bytes");
    const bool fits = CheckMapLumps(header, map.size(), &error);
    for (unsigned i = 0; fits && i < header.lumpcount; ++i)
        fuzz::Check(std::uint64_t{header.lumps[i].offset} + header.lumps[i].size <= map.size(),
                    "CheckMapLumps: a lump past the end passed");
    if (!fits || text.find('\0') != std::string::npos) return 0;

    std::string out;
    if (!ReplaceEntitiesLump(map, header, text, &out, &error)) {
        fuzz::Check(!error.empty(), "ReplaceEntitiesLump: a refusal without a reason");
        return 0;
    }
    MapHeader again;
    fuzz::Check(ReadMapHeader(reinterpret_cast<const unsigned char*>(out.data()), out.size(), &again, &error) &&
                    again.form == header.form && CheckMapLumps(again, out.size(), &error),
                "ReplaceEntitiesLump: the new map does not read back");
    const unsigned e = form.entities;
    const std::string_view lump = LumpOf(out, again.lumps[e]);
    fuzz::Check(lump.substr(0, text.size() + 1) == text + '\0' &&
                    lump.find_first_not_of('\0', text.size()) == std::string_view::npos,
                "ReplaceEntitiesLump: the entities lump");
    const bool inplace = text.size() + 1 <= header.lumps[e].size;
    fuzz::Check(!inplace || (out.size() == map.size() && again.lumps[e].offset == header.lumps[e].offset),
                "ReplaceEntitiesLump: a shorter text moved the file");
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        if (i == e) continue;
        fuzz::Check(LumpOf(out, again.lumps[i]) == LumpOf(map, header.lumps[i]),
                    "ReplaceEntitiesLump: another lump changed");
        fuzz::Check(again.lumps[i].offset % 4 == header.lumps[i].offset % 4 &&
                        (!inplace || again.lumps[i].offset == header.lumps[i].offset),
                    "ReplaceEntitiesLump: a lump lost its place");
    }
    const int fixed = form.fixedlump;
    fuzz::Check(fixed < 0 || header.lumps[fixed].size == 0 || again.lumps[fixed].offset == header.lumps[fixed].offset,
                "ReplaceEntitiesLump: a lump that holds file offsets moved");
    fuzz::Check(BspxLumps(map, header) == BspxLumps(out, again), "ReplaceEntitiesLump: the BSPX block was lost or changed");
    return 0;
}
