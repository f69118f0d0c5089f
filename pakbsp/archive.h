// The archive commands: list, extract and create, and the checked opening
// of a PACK archive that every command reading one goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "extractor.h"

// An open PACK archive whose header, directory and every entry's data were
// checked against the file's length.
class Archive {
public:
    Archive() = default;
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // False, with `error` telling what is wrong, when the file cannot be
    // opened or is no sound PACK archive.
    bool Open(const std::string& path, std::string* error);

    FILE* file = nullptr;
    std::uint64_t length = 0;
    PACKDirectory* dir = nullptr;  // names with '\' separators, as read
    unsigned dirsize = 0;
};

// Checks the 12-byte header (the first `size` bytes of the file) against
// the file's length; on success the directory's offset and size.
bool CheckPACKHeader(const unsigned char* bytes, std::size_t size, std::uint64_t filelength,
                     std::uint32_t* dirofs, std::uint32_t* dirlen, std::string* error);

// An entry's name as a terminated string (a name may fill all 56 bytes).
std::string EntryName(const PACKDirectory& entry);

// The commands; each returns the exit status.
int RunList(const std::string& archive);
int RunExtract(const std::string& archive, const std::string& dir,
               const std::vector<std::string>& entries);
int RunCreateFromFiles(const std::string& out, const std::string& dir,
                       const std::vector<std::string>& files);
int RunCreateFromIndex(const std::string& out, const std::string& index);

// Writes a PACK with the library's writer to `out`, the file replaced only
// when complete. Each entry's `write` puts exactly `size` bytes of its data
// on the stream it is handed; false, with `who` (the file concerned) and
// `error` set, on failure.
struct NewEntry {
    std::string name;  // stored as given
    std::uint64_t size;
    std::function<bool(FILE* to, std::string* who, std::string* error)> write;
};
// `release`, when given, is called once every entry is written and before
// the new archive takes the old one's place: Windows renames nothing over a
// file that is still open, and the archive rewritten may be a source.
bool WritePACK(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
               std::string* error, const std::function<void()>& release = nullptr);
