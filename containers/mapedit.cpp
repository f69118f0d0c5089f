#include "mapedit.h"

#include <cstdint>

bool ReplaceEntitiesLump(const std::string& map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error) {
    const MapForm& form = *header.form;
    const unsigned e = form.entities;
    const std::uint64_t start = header.lumps[e].offset;
    const std::uint64_t oldsize = header.lumps[e].size;
    const std::uint64_t oldend = start + oldsize;
    if (start < header.headerbytes || oldend > map.size()) {
        *error = "the entities lump overlaps the map header";
        if (oldend > map.size()) *error = "the entities lump runs past the end of the map";
        return false;
    }
    if (header.unpacked[e] != 0) {
        *error = "the entities lump is stored compressed (LZMA), which is not written";
        return false;
    }
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        const std::uint64_t o = header.lumps[i].offset, s = header.lumps[i].size;
        if (i == e) continue;
        // The directory is rewritten, so a lump that shares its bytes would change.
        if (s != 0 && o < header.headerbytes) {
            *error = "lump " + std::to_string(i) + " overlaps the map header";
            return false;
        }
        if (s != 0 && o < oldend && start < o + s) {
            *error = "lump " + std::to_string(i) + " overlaps the entities lump";
            return false;
        }
    }

    const std::uint64_t newsize = text.size() + 1;
    std::uint64_t tail = oldend;  // where the bytes behind the lump go
    if (newsize > oldsize) {
        tail = start + newsize;
        tail += (4 + oldend % 4 - tail % 4) % 4;
    }
    const std::uint64_t shift = tail - oldend;
    const std::uint64_t total = map.size() - oldend + tail;
    if (total > 0xFFFFFFFFull) {
        *error = "the map would grow past 4 GB";
        return false;
    }
    // What such a lump points at would no longer be where it says.
    const int fixed = form.fixedlump;
    if (shift && fixed >= 0 && header.lumps[fixed].size != 0 && header.lumps[fixed].offset >= oldend) {
        *error = "lump " + std::to_string(fixed) +
                 " holds offsets from the start of the file and would move: only a text no "
                 "longer than the old one can be put in";
        return false;
    }

    out->assign(map, 0, static_cast<std::size_t>(start));
    out->append(text);
    out->push_back('\0');
    out->append(static_cast<std::size_t>(tail - start - newsize), '\0');
    out->append(map, static_cast<std::size_t>(oldend));

    auto* directory = reinterpret_cast<unsigned char*>(out->data()) + form.directoryat;
    const unsigned step = LumpEntryBytes(form.entry);
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        BSPDirectory lump = header.lumps[i];
        if (i == e)
            lump.size = static_cast<std::uint32_t>(newsize);
        else if (lump.offset >= oldend && shift)
            lump.offset = static_cast<std::uint32_t>(lump.offset + shift);
        PutLong(directory + step * i + LumpOffsetAt(form.entry), lump.offset);
        PutLong(directory + step * i + LumpLengthAt(form.entry), lump.size);
    }
    return true;
}
