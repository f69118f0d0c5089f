// A map with new entities: the one change enttools makes inside maps.
//
// The new text and a NUL become the entities lump; every other lump keeps
// its bytes, and what the map holds behind its lumps is kept where its
// readers look for it:
//   - A text no longer than the old one takes the old one's place, the rest
//     of that place zeroed, so nothing moves. When the entities end the
//     lumps (Quake 2 compilers put them last) the lump keeps its length,
//     padded with NULs, so that the end of the lumps, where a BSPX block is
//     looked for, stays where it was.
//   - A longer text moves everything behind the old lump by a multiple of
//     4 bytes, so that each lump keeps its alignment, and the directory and
//     the offsets of a BSPX block move with it. When the entities end the
//     lumps, the BSPX block goes to the 4-aligned end of the new text.
//   - In a form with a lump that holds offsets from the start of the file
//     (Source's game lump), a longer text that would move that lump goes
//     to the 4-aligned end of the file instead, and its old place is zeroed:
//     no other byte moves.
// A Source entities lump stored LZMA-compressed is replaced by the text
// uncompressed, the fourth field of its entry set to 0; the engine reads both.
//
// The old map is read, the text taken and the new map written in pieces,
// so that a map of any size is rewritten in little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mapforms.h"

// Reads `size` bytes at `at` of the old map into `bytes`; false, with
// `error` set, when they cannot be read.
using MapBytesReader =
    std::function<bool(std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* error)>;
// Takes the next `size` bytes of the new text into `bytes`.
using TextBytesReader = std::function<bool(std::size_t size, std::string* bytes, std::string* error)>;
// Takes the new map's bytes, in order.
using MapBytesWriter = std::function<bool(std::string_view bytes, std::string* error)>;

// One stretch of the new map.
struct MapPiece {
    enum class Kind {
        Bytes,  // `bytes` as they are (the rewritten header, a BSPX directory)
        Copy,   // `size` bytes of the old map from `from`
        Text,   // the next `size` bytes of the new text
        Zeros,  // `size` zero bytes
    };
    Kind kind;
    std::uint64_t from, size;
    std::string bytes;
};

struct EntitiesEdit {
    std::vector<MapPiece> pieces;
    std::uint64_t length = 0;  // of the new map
};

// Lays out the map of `maplength` bytes (whose decoded, checked header is
// `header`) with a text of `textsize` bytes as its entities, reading what
// it needs of the old map (its header, the first bytes of the entities
// lump, a BSPX directory) through `read`. False, with `error` set, when a
// lump overlaps the header, the old entities lump overlaps another lump or
// a BSPX lump, a BSPX directory runs past the end of the map, or the new map
// would be too large for 32-bit offsets.
bool PlanEntitiesEdit(const MapHeader& header, std::uint64_t maplength, std::uint64_t textsize,
                      const MapBytesReader& read, EntitiesEdit* edit, std::string* error);

// Writes the planned map through `write`, taking the old map's bytes from
// `read` and the text from `text`, in pieces of at most 64 KiB.
bool WriteEntitiesEdit(const EntitiesEdit& edit, const MapBytesReader& read,
                       const TextBytesReader& text, const MapBytesWriter& write,
                       std::string* error);

// Both steps on a map and a text in memory: the new map in `out`.
bool ReplaceEntitiesLump(std::string_view map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error);
