#include "mapedit.h"

#include <algorithm>
#include <cstring>

#include "lzmalump.h"

namespace {

constexpr std::uint64_t Chunk = 1u << 16;

std::uint64_t Align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The BSPX block (FORMATS.md, section 1d): lumps that Quake and Quake 2
// tools keep behind the standard ones, found by the rule "at the 4-aligned
// end of the furthest lump". Its entries' offsets count from the start of
// the file.
struct Bspx {
    bool found = false;
    bool damaged = false;     // its directory runs past the end of the map
    std::uint64_t at = 0;     // of the "BSPX" id
    std::string directory;    // id, count and the 32-byte entries
    std::uint64_t end() const { return at + directory.size(); }
};
constexpr std::size_t BspxEntryBytes = 32;
constexpr std::size_t BspxNameBytes = 24;

// The block at `at`, if there is one. A block whose directory runs past the
// end of the map is marked damaged, the reason in `error`; false only when
// the map cannot be read.
bool FindBspx(std::uint64_t at, std::uint64_t maplength, const MapBytesReader& read, Bspx* bspx,
              std::string* error) {
    if (at + 8 > maplength) return true;
    std::string head;
    if (!read(at, 8, &head, error)) return false;
    if (head.compare(0, 4, "BSPX") != 0) return true;
    const std::uint64_t count = GetLong(U(head) + 4);
    if (at + 8 + count * BspxEntryBytes > maplength) {
        bspx->damaged = true;
        *error = "the BSPX block behind the lumps (" + std::to_string(count) +
                 " lumps) runs past the end of the map";
        return true;
    }
    std::string entries;
    if (!read(at + 8, count * BspxEntryBytes, &entries, error)) return false;
    bspx->found = true;
    bspx->at = at;
    bspx->directory = head + entries;
    return true;
}

std::string BspxName(const unsigned char* entry) {
    const char* name = reinterpret_cast<const char*>(entry);
    return "the BSPX lump \"" + std::string(name, strnlen(name, BspxNameBytes)) + "\"";
}

// A BSPX lump that shares bytes with what the rewrite changes (the lump
// directory, the entities lump, the BSPX directory) would change with it.
bool CheckBspx(const Bspx& bspx, std::uint64_t headerbytes, std::uint64_t start, std::uint64_t oldend,
               std::string* error) {
    const std::size_t count = (bspx.directory.size() - 8) / BspxEntryBytes;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const unsigned char*>(bspx.directory.data()) + 8 + BspxEntryBytes * i;
        const std::uint64_t offset = GetLong(entry + BspxNameBytes);
        const std::uint64_t end = offset + GetLong(entry + BspxNameBytes + 4);
        if (end == offset) continue;
        const char* what = offset < headerbytes                   ? "the map header"
                           : offset < oldend && start < end       ? "the entities lump"
                           : offset < bspx.end() && bspx.at < end ? "the BSPX directory"
                                                                  : nullptr;
        if (what) {
            *error = BspxName(entry) + " overlaps " + what;
            return false;
        }
    }
    return true;
}

// Moves the BSPX lumps that lie at or behind `from` by `shift` bytes; the
// bytes between `oldend` and `from` (padding) are not kept.
bool ShiftBspx(Bspx* bspx, std::uint64_t oldend, std::uint64_t from, std::uint64_t shift,
               std::string* error) {
    const std::size_t count = (bspx->directory.size() - 8) / BspxEntryBytes;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* entry = U(bspx->directory) + 8 + BspxEntryBytes * i;
        const std::uint64_t offset = GetLong(entry + BspxNameBytes);
        const std::uint64_t size = GetLong(entry + BspxNameBytes + 4);
        if (offset >= from) {
            if (offset + shift > 0xFFFFFFFFu) {
                *error = "the map would grow past 4 GB";
                return false;
            }
            PutLong(entry + BspxNameBytes, static_cast<std::uint32_t>(offset + shift));
        } else if (size != 0 && offset + size > oldend) {
            *error = BspxName(entry) + " lies in the padding behind the entities lump";
            return false;
        }
    }
    return true;
}

void Add(EntitiesEdit* edit, MapPiece::Kind kind, std::uint64_t from, std::uint64_t size,
         std::string bytes = {}) {
    if (kind == MapPiece::Kind::Bytes) size = bytes.size();
    if (size == 0) return;
    edit->pieces.push_back({kind, from, size, std::move(bytes)});
    edit->length += size;
}

}  // namespace

bool PlanEntitiesEdit(const MapHeader& header, std::uint64_t maplength, std::uint64_t textsize,
                      const MapBytesReader& read, EntitiesEdit* edit, std::string* error) {
    *edit = EntitiesEdit{};
    const MapForm& form = *header.form;
    const unsigned e = form.entities;
    const std::uint64_t start = header.lumps[e].offset;
    const std::uint64_t oldsize = header.lumps[e].size;
    const std::uint64_t oldend = start + oldsize;
    if (oldend > maplength) {
        *error = "the entities lump runs past the end of the map";
        return false;
    }
    if (start < header.headerbytes) {
        *error = "the entities lump overlaps the map header";
        return false;
    }
    std::uint64_t furthest = oldend;  // where the lumps end: BSPX follows
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        const std::uint64_t o = header.lumps[i].offset, s = header.lumps[i].size;
        furthest = std::max(furthest, o + s);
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

    std::string head;
    if (!read(0, header.headerbytes, &head, error)) return false;
    // A Source lump stored compressed becomes a plain one.
    bool compressed = false;
    if (header.unpacked[e] != 0) {
        std::string first;
        if (!read(start, std::min<std::uint64_t>(oldsize, 4), &first, error)) return false;
        compressed = IsLzmaLump(first, header.unpacked[e]);
    }

    Bspx bspx;
    std::string damage;  // of a BSPX block, which matters only if it has to move
    if (!FindBspx(Align4(furthest), maplength, read, &bspx, &damage)) {
        *error = damage;
        return false;
    }
    if (bspx.found && !CheckBspx(bspx, header.headerbytes, start, oldend, error)) return false;

    const std::uint64_t newsize = textsize + 1;
    std::uint64_t newstart = start, lumpsize = newsize;
    std::uint64_t movedfrom = maplength, shift = 0;  // lumps at or behind `movedfrom` move
    EntitiesEdit tail;
    const int fixed = form.fixedlump;
    const bool last = oldend >= furthest;
    if (newsize <= oldsize) {
        if (last) lumpsize = oldsize;
        Add(&tail, MapPiece::Kind::Copy, header.headerbytes, start - header.headerbytes);
        Add(&tail, MapPiece::Kind::Text, 0, textsize);
        Add(&tail, MapPiece::Kind::Zeros, 0, oldsize - textsize);
        Add(&tail, MapPiece::Kind::Copy, oldend, maplength - oldend);
    } else if (fixed >= 0 && header.lumps[fixed].size != 0 && header.lumps[fixed].offset >= oldend) {
        // What that lump points at would no longer be where it says.
        if (bspx.found || bspx.damaged) {
            *error = "the BSPX block behind the lumps would no longer be found";
            return false;
        }
        newstart = Align4(maplength);
        Add(&tail, MapPiece::Kind::Copy, header.headerbytes, start - header.headerbytes);
        Add(&tail, MapPiece::Kind::Zeros, 0, oldsize);
        Add(&tail, MapPiece::Kind::Copy, oldend, maplength - oldend);
        Add(&tail, MapPiece::Kind::Zeros, 0, newstart - maplength);
        Add(&tail, MapPiece::Kind::Text, 0, textsize);
        Add(&tail, MapPiece::Kind::Zeros, 0, 1);
    } else {
        if (bspx.damaged) {
            *error = damage;
            return false;
        }
        const std::uint64_t newend = start + newsize;
        // The smallest place at or past the new end with the old end's
        // alignment: every lump behind keeps its own.
        std::uint64_t behind = newend + (oldend + 4 - newend % 4) % 4;
        movedfrom = oldend;
        if (last && bspx.found) {
            // The padding in front of the block is the old end's; the new
            // end has its own.
            behind = Align4(newend);
            movedfrom = bspx.at;
        }
        shift = behind - movedfrom;
        Add(&tail, MapPiece::Kind::Copy, header.headerbytes, start - header.headerbytes);
        Add(&tail, MapPiece::Kind::Text, 0, textsize);
        Add(&tail, MapPiece::Kind::Zeros, 0, behind - start - textsize);
        if (bspx.found) {
            if (!ShiftBspx(&bspx, oldend, movedfrom, shift, error)) return false;
            Add(&tail, MapPiece::Kind::Copy, movedfrom, bspx.at - movedfrom);
            Add(&tail, MapPiece::Kind::Bytes, 0, 0, bspx.directory);
            Add(&tail, MapPiece::Kind::Copy, bspx.end(), maplength - bspx.end());
        } else {
            Add(&tail, MapPiece::Kind::Copy, oldend, maplength - oldend);
        }
    }
    if (header.headerbytes + tail.length > 0xFFFFFFFFu) {
        *error = "the map would grow past 4 GB";
        return false;
    }

    auto* directory = U(head) + form.directoryat;
    const unsigned step = LumpEntryBytes(form.entry);
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        BSPDirectory lump = header.lumps[i];
        if (i == e) {
            lump.offset = static_cast<std::uint32_t>(newstart);
            lump.size = static_cast<std::uint32_t>(lumpsize);
            if (compressed) PutLong(directory + step * i + 12, 0);
        } else if (lump.offset >= movedfrom) {
            lump.offset = static_cast<std::uint32_t>(lump.offset + shift);
        }
        PutLong(directory + step * i + LumpOffsetAt(form.entry), lump.offset);
        PutLong(directory + step * i + LumpLengthAt(form.entry), lump.size);
    }
    // Some forms are told apart by where their first lump starts, so a lump
    // that was empty and is not any more can make the map read as another
    // game's. Only the directory decides that, so it is read with zeros for
    // whatever of the longest header lies behind it.
    std::string probe = head;
    const std::uint64_t newlength = header.headerbytes + tail.length;
    probe.resize(std::max<std::size_t>(probe.size(), std::min<std::uint64_t>(newlength, MapHeaderMaxBytes())), '\0');
    MapHeader again;
    std::string why;
    if (!ReadMapHeader(U(probe), probe.size(), &again, &why) || again.form != header.form) {
        *error = "with the new text the map would no longer read as " + MapFormName(header);
        if (why.empty()) *error += " but as " + MapFormName(again);
        return false;
    }
    Add(edit, MapPiece::Kind::Bytes, 0, 0, std::move(head));
    for (MapPiece& piece : tail.pieces) edit->pieces.push_back(std::move(piece));
    edit->length += tail.length;
    return true;
}

bool WriteEntitiesEdit(const EntitiesEdit& edit, const MapBytesReader& read,
                       const TextBytesReader& text, const MapBytesWriter& write,
                       std::string* error) {
    const std::string zeros(Chunk, '\0');
    std::string bytes;
    for (const MapPiece& piece : edit.pieces) {
        if (piece.kind == MapPiece::Kind::Bytes) {
            if (!write(piece.bytes, error)) return false;
            continue;
        }
        for (std::uint64_t done = 0; done < piece.size;) {
            const std::uint64_t n = std::min(piece.size - done, Chunk);
            bool ok = true;
            if (piece.kind == MapPiece::Kind::Copy)
                ok = read(piece.from + done, n, &bytes, error) && write(bytes, error);
            else if (piece.kind == MapPiece::Kind::Text)
                ok = text(static_cast<std::size_t>(n), &bytes, error) && write(bytes, error);
            else
                ok = write(std::string_view(zeros).substr(0, static_cast<std::size_t>(n)), error);
            if (!ok) return false;
            done += n;
        }
    }
    return true;
}

bool ReplaceEntitiesLump(std::string_view map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error) {
    auto read = [map](std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* why) {
        if (at > map.size() || size > map.size() - at) {
            *why = "cannot read past the end of the map";
            return false;
        }
        bytes->assign(map.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size)));
        return true;
    };
    std::size_t taken = 0;
    auto take = [&](std::size_t size, std::string* bytes, std::string*) {
        bytes->assign(text.substr(taken, size));
        taken += bytes->size();
        return true;
    };
    auto append = [out](std::string_view bytes, std::string*) {
        out->append(bytes);
        return true;
    };
    EntitiesEdit edit;
    out->clear();
    if (!PlanEntitiesEdit(header, map.size(), text.size(), read, &edit, error)) return false;
    out->reserve(static_cast<std::size_t>(edit.length));
    return WriteEntitiesEdit(edit, read, take, append, error);
}
