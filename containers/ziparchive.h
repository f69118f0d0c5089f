// Zip archives (.pk3 of Quake 3 and its line, .pkz, .dpk, .zip): read and
// written through libzip. Only the compression methods the games read are
// used: 0 (stored) and 8 (deflated).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"

struct zip;
struct zip_file;

// An open zip archive whose central directory libzip has read and checked
// against every entry's local header.
class ZipArchive : public Archive {
public:
    ZipArchive() = default;
    ~ZipArchive() override;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False, with `error` telling what is wrong, when the file cannot be
    // opened or is no sound zip archive.
    bool Open(const std::string& path, std::string* error);

    ArchiveKind Kind() const override { return ArchiveKind::Zip; }
    unsigned Count() const override { return static_cast<unsigned>(entries.size()); }
    std::string Name(unsigned i) const override { return entries[i].name; }
    std::uint64_t Size(unsigned i) const override { return entries[i].size; }
    std::uint64_t StoredSize(unsigned i) const override { return entries[i].stored; }
    unsigned Method(unsigned i) const override { return entries[i].method; }
    // Reading on from where the last read of the same entry ended costs no
    // more than the bytes read; reading back starts the entry again. A read
    // that reaches the entry's end checks its CRC.
    bool Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
              std::string* error) override;
    // A stored, unencrypted entry's data straight from the file, as a PACK
    // entry's are: a map's entities are then read without reading (and
    // checking the CRC of) the whole map. Deflated data are never plain.
    FILE* PlainData(unsigned i, std::uint64_t* offset) override;
    // The new archive is made of the old one's bytes: every other entry's
    // local header, data and data descriptor, and anything between them,
    // are copied as they are, the central directory's records too, with
    // only their offsets moved by the change in the entry's length. The
    // entry is compressed as before (through libzip), its local header and
    // central record keep every field but the CRC, sizes and method, and
    // it keeps its place in the file. Archives that need zip64 records are
    // not rewritten.
    bool WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                       std::string* who, std::string* error) override;

private:
    struct Entry {
        std::string name;  // as stored
        std::uint64_t size, stored;
        unsigned method;
        bool encrypted;
    };

    void StopReading();

    std::string path;
    zip* archive = nullptr;
    std::vector<Entry> entries;
    zip_file* reading = nullptr;  // the entry being read in order, if any
    FILE* plain = nullptr;        // the file again, for PlainData
    std::vector<std::uint64_t> dataat;  // where each entry's data begin
    unsigned readingentry = 0;
    std::uint64_t readpos = 0;
};

// Writes a new zip archive to `out` through libzip, each entry deflated
// (method 8) and dated by its file's time; zip64 records only where sizes
// need them. `out` is replaced only when the archive is complete. False,
// with `who` (the file concerned) and `error` set, on failure; `out` is
// then as it was.
bool WriteZip(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
              std::string* error);

// The bytes of `data` as an entry of `method` holds them (8: deflated as
// WriteZip deflates; 0: as they are), with their CRC-32 and the method
// libzip used. False, with `error` set, when libzip fails.
bool CompressEntry(std::string_view data, unsigned method, std::string* compressed,
                   std::uint32_t* crc, unsigned* used, std::string* error);

// Where each entry's data begin in the zip archive in the open `file`, in
// the central directory's order (libzip's indexes), read by hand from its
// end record, central directory and local headers. False when they do not
// fit together or use zip64 records.
bool ZipDataOffsets(FILE* file, std::vector<std::uint64_t>* offsets);

// What is wrong with the zip archive in the open `file`, read by hand from
// its end record, central directory and local headers; "" when they fit
// together (or use zip64 records, which are not read by hand).
std::string DiagnoseZip(FILE* file);

// The archive `path` copied whole to `out`, which is replaced only when the
// copy is complete. False, with `who` and `error` set, on failure.
bool CopyArchive(const std::string& path, const std::string& out, std::string* who,
                 std::string* error);

// A zip archive `path` rewritten to `out` with the entry whose central
// record is the `entry`th holding `compressed` (`size` bytes before
// compression, with `crc` and `method`); everything else copied as it is,
// as ZipArchive::WriteReplaced describes. `names` are the entries' names
// as libzip read them, which the records found must match. False, with
// `who` and `error` set, on failure.
bool RewriteZipEntry(const std::string& path, const std::vector<std::string>& names, unsigned entry,
                     std::string_view compressed, std::uint64_t size, std::uint32_t crc,
                     unsigned method, const std::string& out, std::string* who, std::string* error);
