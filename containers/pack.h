// PACK archives (.pak of Quake and Quake 2): the checked reader behind the
// Archive interface, and the writer that makes new ones with the extractor's
// routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "extractor.h"

// The bytes of a PACK entry's name field; a name may fill it all, with no NUL.
constexpr std::size_t PACKNameField = sizeof(PACKDirectory::name);

// Checks the 12-byte header (the first `size` bytes of the file) against the
// file's length; on success the directory's offset and size. A directory of
// no entry, of more than 65535, or that ends past the file is refused.
bool CheckPACKHeader(const unsigned char* bytes, std::size_t size, std::uint64_t filelength,
                     std::uint32_t* dirofs, std::uint32_t* dirlen, std::string* error);

// An open PACK archive whose header, directory and every entry's data were
// checked against the file's length.
class PackArchive : public Archive {
public:
    PackArchive() = default;
    ~PackArchive() override;
    PackArchive(const PackArchive&) = delete;
    PackArchive& operator=(const PackArchive&) = delete;

    // False, with `error` telling what is wrong, when the file cannot be
    // opened or is no sound PACK archive.
    bool Open(const std::string& path, std::string* error);

    ArchiveKind Kind() const override { return ArchiveKind::PACK; }
    unsigned Count() const override { return dirsize; }
    std::string Name(unsigned i) const override;
    std::string ShownName(unsigned i) const override;
    std::uint64_t Size(unsigned i) const override { return stored[i].size; }
    bool Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
              std::string* error) override;
    FILE* PlainData(unsigned i, std::uint64_t* offset) override;
    // The file copied as it is, then the entry's data and its directory
    // entry patched: every other byte keeps its place, so every other entry
    // keeps its name bytes, data and offset. The new data takes the old
    // place when they fit in it (or the old data end the file), the rest of
    // the place zeroed; else they go to the end of the file and the old
    // place is zeroed. A place that other entries, the header or the
    // directory share is left alone.
    bool WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                       std::string* who, std::string* error) override;

    // The directory as the extractor's routines list, search and unpack it:
    // every separator in the names turned into '\'.
    PACKDirectory* Directory() const { return shown; }
    FILE* File() const { return file; }

private:
    // Whether the bytes [offset, offset + size) of the file hold anything
    // but entry `entry`'s data: the header, the directory, another entry.
    bool Shared(unsigned entry, std::uint64_t offset, std::uint64_t size) const;

    std::string path;
    FILE* file = nullptr;
    std::uint64_t length = 0;
    std::uint32_t dirofs = 0;
    PACKDirectory* stored = nullptr;  // names as stored
    PACKDirectory* shown = nullptr;   // names with '\' separators
    unsigned dirsize = 0;
};

// Writes a PACK with the extractor's writer to `out`, the file replaced only
// when complete: the 30-byte header text, the data in the order given, the
// directory. False, with `who` (the file concerned) and `error` set, on
// failure; `out` is then as it was.
bool WritePACK(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
               std::string* error);
