// Maps of every form the containers library reads, built here byte by byte
// from the facts of FORMATS.md (section 1a), and archives with names of any
// kind: the fixtures of the containers and pakbsp tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pakfix {

// How a lump directory entry is laid out.
enum class Entry {
    Plain,   // offset, length
    Source,  // offset, length, version, fourCC
    L4D2,    // version, offset, length, fourCC
};

struct Form {
    const char* what;   // for traces
    std::string head;   // the bytes before the directory: magic, version, checksum
    unsigned lumps;     // entries of the lump directory
    unsigned entities;  // the index of the entities lump
    Entry entry = Entry::Plain;
    std::string after;  // header bytes behind the directory (Source's map revision)
    std::string name;   // as `lumps` prints it
};

// Every form, each way the sources read it. The first six are BSP 29,
// BSP 30, BSP2, 2PSB, IBSP 38 and IBSP 46 (Quake 3), in that order.
const std::vector<Form>& Forms();
// The form whose `what` is `what`; fails the test when there is none.
const Form& FormNamed(std::string_view what);

// Where a fixture map keeps its entities and how.
struct Layout {
    // The entities lump last in the file, as Quake 2 compilers write it,
    // rather than in the middle.
    bool entitieslast = false;
    // The entities lump's bytes as given, without a NUL added.
    bool raw = false;
    // The fourth field of a Source entry of the entities lump.
    std::uint32_t unpacked = 0;
};

// A map of `form` whose entities lump is `entities` and a NUL, and whose
// lump i (every other one) is Lump(i). The lumps follow the header at once,
// 4-byte aligned, in index order with the entities moved to the middle, so
// that they have lumps both before and behind them. A Source entry's version
// field holds the lump's index, its fourCC 0.
std::string Map(const Form& form, std::string_view entities, const Layout& layout = {});

// An entities lump stored as Source stores a compressed one: the 17-byte
// LZMA header and a raw LZMA stream of `text`, with or without the end
// marker, made by liblzma.
std::string LzmaLump(std::string_view text, bool endmarker);

// The map with a BSPX block behind its lumps, where readers look for it: at
// the 4-aligned end of the furthest lump; the block's lumps follow its
// directory, each 4-aligned.
std::string AddBspx(const Form& form, std::string map,
                    const std::vector<std::pair<std::string, std::string>>& lumps);
// The BSPX lumps (name and bytes) that a reader finds by that rule; fails
// the test when there is no block there or a lump lies outside the map.
std::vector<std::pair<std::string, std::string>> BspxLumps(const Form& form, std::string_view map);
// Whether there is a block where that rule looks.
bool HasBspx(const Form& form, std::string_view map);
// The bytes of lump i (not the entities) of every fixture map: i*3+1 bytes,
// none of them 0.
std::string Lump(unsigned i);

// A lump of a map: its bytes, taken through its directory entry.
struct LumpEntry {
    std::uint32_t offset, size;
};
std::vector<LumpEntry> Directory(const Form& form, std::string_view map);
std::string LumpBytes(const Form& form, std::string_view map, unsigned i);
// Where the directory entry of lump i begins.
std::size_t EntryAt(const Form& form, unsigned i);

// The entries of a PACK as stored: name (up to its NUL) and data.
struct Stored {
    std::string name, data;
    bool operator==(const Stored&) const = default;
};
std::vector<Stored> Entries(std::string_view pak);

}  // namespace pakfix
