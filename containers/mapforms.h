// The forms of compiled maps (.bsp files) that enttools reads, as one table,
// and the one loop that tells which form a map is in. Every fact about a
// form lives in its row: what identifies it, where its lump directory
// starts, how a directory entry is laid out, how many lumps it has and which
// of them holds the entities. Adding a form is adding a row; a map whose
// bytes match no row is refused, never read as some other form.
//
// All numbers in maps are little-endian; offsets count from the map's first
// byte, also when the map is an entry of an archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "extractor.h"

// Where a form keeps its version number.
enum class MapVersion {
    None,     // bytes 0-3 are a magic and no version follows (BSP2)
    InFirst,  // bytes 0-3 are the version and there is no magic (BSP 29)
    After,    // bytes 0-3 are a magic and bytes 4-7 the version (IBSP 38)
};

// How one lump directory entry is laid out.
enum class LumpEntry {
    OffsetLength,  // offset u32, length u32: 8 bytes
    Source,        // offset, length, version, fourCC (the uncompressed size
                   // of an LZMA-compressed lump): 16 bytes
    SourceL4D2,    // Left 4 Dead 2's order: version, offset, length, fourCC
};

// A second look that splits forms sharing a magic and version, done on the
// candidate row's own directory.
enum class MapTell {
    None,
    // The first lump in the file (the smallest offset of a lump that is not
    // empty) starts at `tellvalue`: lumps follow the header at once, so this
    // tells the header's size, hence the lump count. Only the entries that
    // every reading of the magic and version has, and that the bytes hold,
    // are looked at.
    FirstLumpAt,
    // Bytes 8-11 hold less than `tellvalue`: a small number there is a lump
    // version (Left 4 Dead 2's order), not lump 0's offset.
    WordAt8Below,
};

struct MapForm {
    const char* label;        // as `lumps` prints it, before the version
    const char* games;        // as `lumps` prints it, in parentheses
    const char* magic;        // bytes 0-3; null for MapVersion::InFirst
    MapVersion version;
    std::uint32_t minversion, maxversion;  // the versions of this row
    MapTell tell;
    std::uint32_t tellvalue;
    unsigned directoryat;     // where the lump directory starts
    LumpEntry entry;
    unsigned lumpcount;
    unsigned entities;        // the index of the entities lump
    unsigned afterdirectory;  // header bytes behind the directory (Source's map revision)
    int fixedlump;            // a lump that holds offsets from the start of the file
                              // and so may not move, or -1
};

// The most lumps any form has (Source).
constexpr unsigned MaxMapLumps = 64;

// The rows, in the order the loop tries them: a row with a tell comes before
// the row of the same magic and version that is taken when the tell fails.
extern const MapForm MapForms[];
extern const std::size_t MapFormCount;

// Bytes of one directory entry of a layout.
unsigned LumpEntryBytes(LumpEntry entry);
// Where a directory entry of that layout keeps the lump's offset and length.
unsigned LumpOffsetAt(LumpEntry entry);
unsigned LumpLengthAt(LumpEntry entry);

// A map's header as read: its form and whole lump directory.
struct MapHeader {
    const MapForm* form;
    std::uint32_t version;    // as read; 0 for a form without one
    unsigned headerbytes;     // up to the end of the directory and what follows it
    unsigned lumpcount;
    BSPDirectory lumps[MaxMapLumps];
    // Source's fourth field: the uncompressed size of a lump stored
    // LZMA-compressed, else 0. Always 0 in the other forms.
    std::uint32_t unpacked[MaxMapLumps];
};

// The header's length at most: the bytes ReadMapHeader needs to see.
std::size_t MapHeaderMaxBytes();

// The form as `lumps` prints it ("IBSP 38 (Quake 2)").
std::string MapFormName(const MapHeader& header);

// Whether the first `size` bytes of a file begin as some map of the table
// does (its magic, or the version that stands for one), whatever follows:
// an archive entry named .bsp that does not is no map at all, where one that
// does is a map, sound or damaged.
bool HasMapMagic(const unsigned char* bytes, std::size_t size);

// Decodes the header from the first `size` bytes of a map (which may be
// fewer than the header needs, or more). False, with `error` telling what
// was found, when the bytes match no row or the header is cut short.
bool ReadMapHeader(const unsigned char* bytes, std::size_t size, MapHeader* header,
                   std::string* error);

// Checks every lump against the map's length, in 64-bit arithmetic; an empty
// lump may point anywhere up to the map's end. False, with `error` naming
// the first lump that does not fit.
bool CheckMapLumps(const MapHeader& header, std::uint64_t maplength, std::string* error);
