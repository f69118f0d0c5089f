// Zip archives for the tests: made by libzip in memory, or byte by byte
// with the features libzip itself would not write (extra fields that differ
// between a local header and its central record, data descriptors); and
// the records of an archive as it holds them, to compare bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zipfix {

struct Entry {
    std::string name;  // a name ending in '/' is a folder
    std::string data;
    unsigned method = 8;  // 0 stored, 8 deflated
};
// A zip made by libzip, the entries in the order given.
std::string Libzip(const std::vector<Entry>& entries);

// The names and data of a zip's entries, as libzip reads them back.
std::vector<std::pair<std::string, std::string>> Contents(std::string_view zip);

struct HandEntry {
    std::string name, data;
    std::string localextra = "", centralextra = "";  // extra-field blocks (Extra)
    bool descriptor = false;  // CRC and sizes in a data descriptor behind the data
    std::uint16_t method = 0;  // as written; the data are never compressed
};
// A zip written byte by byte as Info-ZIP's zip might: each entry's local
// header, data (and descriptor), then the central directory and its end.
std::string Hand(const std::vector<HandEntry>& entries);
// One extra field.
std::string Extra(std::uint16_t id, std::string_view data);

// An entry as the archive holds it.
struct Record {
    std::string name;
    std::uint32_t offset;  // of its local header
    std::string local;     // from its local header up to the next entry's, or the directory
    std::string central;   // its central record with the local header's offset zeroed
    std::uint16_t flags, method;
    std::uint32_t stored, size;
    std::string localextra, centralextra;
};
// The records in central-directory order; empty when the end record or the
// central directory cannot be found.
std::vector<Record> Records(std::string_view zip);

std::uint32_t Crc32(std::string_view data);

}  // namespace zipfix
