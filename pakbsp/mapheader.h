// The header of a compiled map in any of the forms pakbsp reads: its form
// and its whole lump directory. The lump counts and header sizes are those
// of each form; the entities are lump 0 in all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "extractor.h"

enum class MapForm {
    BSP29,   // Quake, Hexen II
    BSP30,   // Half-Life
    BSP2,    // large Quake maps
    BSP2rmq, // "2PSB": the earlier form of the large Quake maps
    IBSP38,  // Quake 2
    IBSP46,  // Quake 3
};

// The most lumps any form has (IBSP 38).
constexpr unsigned MaxMapLumps = 19;

struct MapHeader {
    MapForm form;
    unsigned headerbytes;  // magic and version, then the lump directory
    unsigned lumpcount;
    BSPDirectory lumps[MaxMapLumps];
};

// The header's length: the bytes ReadMapHeader needs to see at most.
constexpr std::size_t MapHeaderMaxBytes = 8 + 8 * MaxMapLumps;

// A name for the form, as `lumps` prints it ("BSP 29 (Quake, Hexen II)").
const char* MapFormName(MapForm form);

// Decodes the header from the first `size` bytes of a map (which may be
// fewer than the header needs, or more). False, with `error` telling what
// was found, when the bytes hold no map of a known form or the header is
// cut short.
bool ReadMapHeader(const unsigned char* bytes, std::size_t size, MapHeader* header,
                   std::string* error);

// Checks every lump against the map's length, in 64-bit arithmetic. False,
// with `error` naming the first lump that does not fit.
bool CheckMapLumps(const MapHeader& header, std::uint64_t maplength, std::string* error);
