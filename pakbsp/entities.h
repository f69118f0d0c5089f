// The entities commands: a map's entities text out, and an edited text
// back into the map (or into the map inside its archive).
#pragma once

#include <string>
#include <string_view>

#include "mapheader.h"

// `output` "": standard output.
int RunEntities(const std::string& map, const std::string& output);
// `output` "": the map itself (or its archive) is replaced.
int RunReplaceEntities(const std::string& map, const std::string& entfile,
                       const std::string& output);

// The map `map` (whose decoded, checked header is `header`) with `text` and
// a NUL as its entities lump. A lump no longer than the old one takes the
// old one's place, the rest of it zeroed; a longer one moves what follows
// it by a multiple of 4 bytes, so that every lump keeps its alignment. Every
// other byte stays as it was; the lump directory is updated. False, with
// `error` set, when a lump overlaps the header, the old entities lump
// overlaps another lump, or the new map would be too large for 32-bit
// offsets.
bool ReplaceEntitiesLump(const std::string& map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error);
