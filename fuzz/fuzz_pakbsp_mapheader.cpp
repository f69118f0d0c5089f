// The map header reader of every form in the table, the lump check against
// the map's length, and the rebuilt map that pakbsp entities --replace
// writes.
//
// Input: the new entities text's length (one byte), the text, then the map.
//
// Properties: a header is only accepted when all of its directory lies in
// the bytes; a lump passes the check only when it lies whole in the map.
// A rebuilt map reads back in the same form with the new text and its NUL
// as its entities lump, every other lump byte for byte the same at an offset of the
// same alignment, and, for a text no longer than the old one, the same
// length and the same offsets.
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "mapedit.h"
#include "mapforms.h"

namespace {

std::string_view LumpOf(std::string_view map, const BSPDirectory& lump) {
    return map.substr(lump.offset, lump.size);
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
    if (!ReplaceEntitiesLump(map, header, text, &out, &error)) return 0;
    MapHeader again;
    fuzz::Check(ReadMapHeader(reinterpret_cast<const unsigned char*>(out.data()), out.size(), &again, &error) &&
                    again.form == header.form && CheckMapLumps(again, out.size(), &error),
                "ReplaceEntitiesLump: the new map does not read back");
    const unsigned e = form.entities;
    fuzz::Check(LumpOf(out, again.lumps[e]) == text + '\0' && again.lumps[e].offset == header.lumps[e].offset,
                "ReplaceEntitiesLump: the entities lump");
    const bool inplace = text.size() + 1 <= header.lumps[e].size;
    fuzz::Check(!inplace || out.size() == map.size(), "ReplaceEntitiesLump: a shorter text moved the file");
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        if (i == e) continue;
        fuzz::Check(LumpOf(out, again.lumps[i]) == LumpOf(map, header.lumps[i]),
                    "ReplaceEntitiesLump: another lump changed");
        fuzz::Check(again.lumps[i].offset % 4 == header.lumps[i].offset % 4 &&
                        (!inplace || again.lumps[i].offset == header.lumps[i].offset),
                    "ReplaceEntitiesLump: a lump lost its place");
    }
    return 0;
}
