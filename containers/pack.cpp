#include "pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filebytes.h"
#include "osfiles.h"
#include "replacefile.h"

namespace {

constexpr std::size_t NameField = sizeof(PACKDirectory::name);
// The extractor's routines count entries in 16 bits.
constexpr unsigned long MaxEntries = 65535;

std::string NameOf(const PACKDirectory& entry) {
    return std::string(entry.name, strnlen(entry.name, NameField));
}

}  // namespace

bool CheckPACKHeader(const unsigned char* bytes, std::size_t size, std::uint64_t filelength,
                     std::uint32_t* dirofs, std::uint32_t* dirlen, std::string* error) {
    if (size < 4 || std::memcmp(bytes, "PACK", 4) != 0) {
        *error = "not a PACK archive";
        return false;
    }
    if (size < 12) {
        *error = "PACK header cut short (" + std::to_string(size) + " bytes of 12)";
        return false;
    }
    *dirofs = GetLong(bytes + 4);
    *dirlen = GetLong(bytes + 8);
    if (*dirlen / PACKDirEntrySize == 0) {
        *error = "the directory holds no entry";
        return false;
    }
    if (*dirlen / PACKDirEntrySize > MaxEntries) {
        *error = "the directory holds " + std::to_string(*dirlen / PACKDirEntrySize) +
                 " entries, more than the 65535 that can be read";
        return false;
    }
    const std::uint64_t used = std::uint64_t{*dirlen} / PACKDirEntrySize * PACKDirEntrySize;
    if (std::uint64_t{*dirofs} + used > filelength) {
        *error = "the directory (offset " + std::to_string(*dirofs) + ", size " +
                 std::to_string(*dirlen) + ") runs past the end of the file (" +
                 std::to_string(filelength) + " bytes)";
        return false;
    }
    return true;
}

PackArchive::~PackArchive() {
    QFree(stored);
    QFree(shown);
    if (file) std::fclose(file);
}

bool PackArchive::Open(const std::string& filename, std::string* error) {
    path = filename;
    file = OpenFile(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    int why = 0;
    std::string header;
    if (!StreamLength(file, &length, &why)) {
        *error = "cannot read: " + SystemError(why);
        return false;
    }
    if (!ReadRange(file, 0, std::min<std::uint64_t>(length, 12), &header, error)) return false;
    std::uint32_t dirofs, dirlen;
    if (!CheckPACKHeader(reinterpret_cast<const unsigned char*>(header.data()), header.size(), length,
                         &dirofs, &dirlen, error))
        return false;

    const unsigned count = static_cast<unsigned>(dirlen / PACKDirEntrySize);
    std::string raw;
    if (!ReadRange(file, dirofs, std::uint64_t{count} * PACKDirEntrySize, &raw, error)) {
        *error = "cannot read the directory";
        return false;
    }
    stored = static_cast<PACKDirectory*>(QMalloc(count * PACKDirEntrySize));
    shown = static_cast<PACKDirectory*>(QMalloc(count * PACKDirEntrySize));
    dirsize = count;
    for (unsigned i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const unsigned char*>(raw.data()) + i * PACKDirEntrySize;
        std::memcpy(stored[i].name, e, NameField);
        stored[i].offset = GetLong(e + NameField);
        stored[i].size = GetLong(e + NameField + 4);
        char name[NameField + 1] = {};
        std::memcpy(name, e, NameField);
        ConvertFilePath(name);
        shown[i] = stored[i];
        std::memcpy(shown[i].name, name, NameField);
    }
    for (unsigned i = 0; i < dirsize; ++i) {
        if (std::uint64_t{stored[i].offset} + stored[i].size > length) {
            *error = "entry " + std::to_string(i) + " (" + NameOf(shown[i]) + ", offset " +
                     std::to_string(stored[i].offset) + ", size " + std::to_string(stored[i].size) +
                     ") runs past the end of the file (" + std::to_string(length) + " bytes)";
            return false;
        }
    }
    return true;
}

std::string PackArchive::Name(unsigned i) const { return NameOf(stored[i]); }

bool PackArchive::Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
                       std::string* error) {
    if (at > stored[i].size || size > stored[i].size - at) {
        *error = "cannot read past the end of entry " + QuotedName(Name(i));
        return false;
    }
    return ReadRange(file, stored[i].offset + at, size, bytes, error);
}

unsigned PackArchive::Find(std::string_view name) const {
    // FindPACKEntry compares names in the '\' form of the shown directory.
    std::string sought(name);
    ConvertFilePath(sought.data());
    return FindPACKEntry(shown, dirsize, sought.c_str());
}

FILE* PackArchive::PlainData(unsigned i, std::uint64_t* offset) {
    *offset = stored[i].offset;
    return file;
}

bool PackArchive::WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                                std::string* who, std::string* error) {
    std::vector<NewEntry> entries;
    for (unsigned i = 0; i < dirsize; ++i) {
        if (i == entry) {
            entries.push_back({Name(i), data.size(), [&](FILE* to, std::string* w, std::string* e) {
                                   if (WriteBytes(to, data.data(), static_cast<unsigned long>(data.size())))
                                       return true;
                                   *w = out;
                                   *e = "cannot write: " + SystemError(errno);
                                   return false;
                               }});
        } else {
            const PACKDirectory copied = stored[i];
            entries.push_back({Name(i), copied.size, [&, copied](FILE* to, std::string* w, std::string* e) {
                                   if (SeekTo(file, copied.offset) && CopyBytes(to, file, copied.size))
                                       return true;
                                   *w = path;
                                   *e = "cannot copy an entry: " + SystemError(errno);
                                   return false;
                               }});
        }
    }
    return WritePACK(out, entries, who, error);
}

bool WritePACK(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
               std::string* error) {
    // The user's file, synced, in place where a rename would not keep it
    // the same file.
    ReplaceFile target;
    *who = out;
    if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true})) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    FILE* pak = target.file();
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    bool ok = WritePACKHeader(pak, &count, &dir, &dirsize);
    if (!ok) *error = "cannot write: " + SystemError(errno);
    for (const NewEntry& e : entries) {
        if (!ok) break;
        if (e.size > 0xFFFFFFFFul ||
            !AddPACKEntry(pak, &count, &dir, &dirsize, e.name.c_str(),
                          static_cast<unsigned long>(e.size))) {
            *error = "too many entries or too much data for one archive (at " + QuotedName(e.name) +
                     ")";
            ok = false;
        } else {
            ok = e.write(pak, who, error);
        }
    }
    if (ok && WritePACKDirectory(pak, &count, dir, dirsize) == 0) {
        *who = out;
        *error = "cannot write: " + SystemError(errno);
        ok = false;
    }
    QFree(dir);
    if (!ok) return false;  // the temporary file goes with `target`
    if (!target.Commit()) {
        *who = out;
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    return true;
}
