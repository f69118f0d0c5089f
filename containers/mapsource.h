// A map as the programs name it: a map file, or an entry of an archive
// written ARCHIVE:ENTRY (ARCHIVE.pak:maps/e1m1.bsp); opened, its header read
// and every lump checked against the map's length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "archive.h"
#include "mapforms.h"

// Splits "ARCHIVE:ENTRY" after the first archive extension (archive.h) that
// is followed by ':' and an entry name. False when the argument holds none.
bool SplitMapArgument(std::string_view arg, std::string* archive, std::string* entry);

class MapSource {
public:
    MapSource() = default;
    ~MapSource();
    MapSource(const MapSource&) = delete;
    MapSource& operator=(const MapSource&) = delete;

    // Opens the map `arg` names. A file of that exact name is taken as a
    // map even when the name has the archive form. False, with `error` set
    // and `shown` naming the file it concerns, when the map cannot be read,
    // is damaged, or is of a form the table lacks.
    bool Open(const std::string& arg, std::string* error);
    // Opens entry `entry` of `from`, an archive the caller opened and keeps
    // open while the source lives, so that a walk over an archive opens it
    // once and reaches every entry, also one whose name another entry
    // shares. `shown` names the map in messages. False, with `error` set,
    // as Open.
    bool OpenEntry(Archive& from, unsigned entry, const std::string& shown, std::string* error);

    // Reads `size` bytes at `at` of the map into `bytes`; false, with
    // `error` set, when they cannot be read.
    bool Read(std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* error);

    std::string shown;                 // the file as messages name it
    std::string archivepath;           // "" for a map of its own
    std::unique_ptr<Archive> archive;  // the archive that holds the map
    unsigned entry = 0;                // the map's entry in the archive
    // Where the map's bytes lie as they are, for the routines that copy
    // straight from a file: the map's own file at 0, or the archive's at the
    // entry's offset. Null for an entry the archive keeps compressed.
    FILE* file = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // of the map
    MapHeader header{};

private:
    // Reads and checks the header of the map that `in` or `own` holds.
    bool ReadHeader(std::string* error);

    FILE* own = nullptr;    // a map file of its own, closed with the object
    Archive* in = nullptr;  // the archive the map is read from: `archive`, or one lent
};

// Where the entities text of an opened map is: the bytes of its entities
// lump less every NUL at their end (one ends the text; a lump padded with
// more gives them up too). A lump stored LZMA-compressed (Source) is
// unpacked into `text`; any other is left in the map, `size` bytes at `at`,
// for the caller to copy in pieces.
struct MapEntities {
    bool unpacked = false;
    std::uint64_t at = 0, size = 0;
    std::string text;
};
// False, with `error` set, when the lump cannot be read or, compressed,
// cannot be unpacked.
bool FindMapEntities(MapSource& source, MapEntities* entities, std::string* error);

// The entities text of the map that `arg` names (a map file, or an entry
// of an archive, as MapSource takes it) in memory, as FindMapEntities
// finds it: a .ent file's text. False, with `who` (the file the reason
// concerns, or the argument for an archive entry) and `error` set, when the
// map cannot be read, is damaged, is of a form the table lacks, or keeps
// its entities compressed in a stream that cannot be unpacked.
bool ReadMapEntities(const std::string& arg, std::string* text, std::string* who,
                     std::string* error);
// The same for a map already open. `text` may be reused from map to map:
// its storage is kept.
bool MapEntitiesText(MapSource& source, std::string* text, std::string* error);
