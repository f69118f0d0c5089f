// A map as the commands name it: a .bsp file, or an entry of an archive
// written ARCHIVE.pak:ENTRY; opened, its header read and every lump checked
// against the map's length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "archive.h"
#include "mapheader.h"

// Splits "ARCHIVE.pak:ENTRY" at the first ".pak:" (in any case) that is
// followed by an entry name. False when the argument holds none.
bool SplitMapArgument(std::string_view arg, std::string* archive, std::string* entry);

class MapSource {
public:
    MapSource() = default;
    ~MapSource();
    MapSource(const MapSource&) = delete;
    MapSource& operator=(const MapSource&) = delete;

    // Opens the map `arg` names. A file of that exact name is taken as a
    // map even when the name has the archive form. False, with `error` set
    // and `shown` naming the file it concerns, when the map cannot be read
    // or is damaged.
    bool Open(const std::string& arg, std::string* error);

    // Reads `size` bytes at `at` of the map into `bytes`.
    bool Read(std::uint64_t at, std::uint64_t size, std::string* bytes);

    std::string shown;          // the file as messages name it
    std::string archivepath;    // "" for a map of its own
    Archive archive;
    unsigned entry = 0;         // the map's entry in the archive
    FILE* file = nullptr;       // the map's file, or the archive's
    std::uint64_t offset = 0;   // where the map begins in it
    std::uint64_t length = 0;   // of the map
    MapHeader header{};
};
