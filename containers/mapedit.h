// A map with new entities: the one change enttools makes inside maps.
#pragma once

#include <string>
#include <string_view>

#include "mapforms.h"

// The map `map` (whose decoded, checked header is `header`) with `text` and
// a NUL as its entities lump. A lump no longer than the old one takes the
// old one's place, the rest of it zeroed; a longer one moves every lump
// that follows it by a multiple of 4 bytes, so that each keeps its
// alignment, and their offsets in the directory move with them. Every other
// byte stays as it was. False, with `error` set, when a lump overlaps the
// header, the old entities lump overlaps another lump, the entities lump is
// stored compressed, a lump that holds offsets from the start of the file
// would have to move, or the new map would be too large for 32-bit offsets.
bool ReplaceEntitiesLump(const std::string& map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error);
