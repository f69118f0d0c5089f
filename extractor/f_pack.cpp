// F_PACK: reading, searching, listing and unpacking the directory of a PACK
// archive, and writing new PACK files.
#include <cstdio>
#include <cstring>
#include <string>

#include "extractor.h"
#include "osfiles.h"
#include "unpack.h"

namespace {

constexpr std::size_t NameLength = sizeof(PACKDirectory::name);
// The entry count travels as a 16-bit number beside every directory.
constexpr unsigned long MaxPACKEntries = 65535;
// Offsets and sizes are stored in 32 bits; no entry's data may end beyond.
constexpr unsigned long MaxPACKBytes = 0xFFFFFFFFul;

static_assert(sizeof(PACKDirectory) == PACKDirEntrySize,
              "a directory in memory has the 64-byte layout of the file");

// An entry name as a terminated string; a name that fills its field has no
// terminator of its own.
struct EntryName {
    char text[NameLength + 1];
    explicit EntryName(const PACKDirectory& entry) {
        std::memcpy(text, entry.name, NameLength);
        text[NameLength] = '\0';
    }
};

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive comparison of at most `n` characters, ending at a NUL.
bool SameName(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Entry names come from the archive, not from the user: one that is
// absolute, names a drive, or climbs out through ".." would put a file
// outside the directory the caller chose, and one the system would store
// under another name or not as a file (ReservedNameReason: a device, a
// stream of another file on Windows) would not be the file named.
bool StaysUnderPrefix(const char* name) {
    if (IsSeparator(name[0])) return false;
    char first = FoldCase(name[0]);
    if (first >= 'a' && first <= 'z' && name[1] == ':') return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (!ReservedNameReason(std::string(component, p)).empty()) return false;
            if (*p == '\0') return true;
            component = p + 1;
        }
    }
}

}  // namespace

PACKDirectory* ReadPACKDirectory(FILE* packfile, unsigned long offset, unsigned* dirsize_r) {
    *dirsize_r = 0;
    if (!packfile || !SeekTo(packfile, offset)) return nullptr;
    if (ReadMagic(packfile) != MagicPACK) return nullptr;
    std::uint32_t dirofs, dirlen;
    if (!ReadLong(packfile, &dirofs) || !ReadLong(packfile, &dirlen)) return nullptr;
    unsigned long count = dirlen / PACKDirEntrySize;
    if (dirlen == 0 || count > MaxPACKEntries) return nullptr;
    if (!SeekTo(packfile, offset + dirofs)) return nullptr;

    auto* dir = static_cast<PACKDirectory*>(QMalloc(dirlen));
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char raw[PACKDirEntrySize];
        if (!ReadBytes(packfile, raw, sizeof raw)) {
            QFree(dir);
            return nullptr;
        }
        char name[NameLength + 1];
        std::memcpy(name, raw, NameLength);
        name[NameLength] = '\0';
        ConvertFilePath(name);
        std::memcpy(dir[i].name, name, NameLength);
        dir[i].offset = GetLong(raw + NameLength);
        dir[i].size = GetLong(raw + NameLength + 4);
    }
    *dirsize_r = static_cast<unsigned>(count);
    return dir;
}

unsigned FindPACKEntry(PACKDirectory* dir, unsigned dirsize, const char* entryname) {
    if (!dir) ProgError("BUG: Cannot find entry in NULL directory");
    for (unsigned i = 0; i < dirsize; ++i)
        if (SameName(dir[i].name, entryname, NameLength)) return i;
    // A name with a directory part must match the whole entry name.
    if (std::strpbrk(entryname, "/\\")) return dirsize;
    for (unsigned i = 0; i < dirsize; ++i) {
        EntryName name(dir[i]);
        if (SameName(GetBaseName(name.text), entryname, NameLength)) return i;
    }
    return dirsize;
}

void DumpPACKDirectory(FILE* outf, PACKDirectory* dir, unsigned dirsize) {
    if (!outf || !dir || dirsize == 0) return;
    std::fputs("num    offset     size    file name\n", outf);
    std::fputs("       (hex)      (dec)\n", outf);
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < dirsize; ++i) {
        EntryName name(dir[i]);
        std::fprintf(outf, "%3u  0x%08lx  %6ld   %s\n", i,
                     static_cast<unsigned long>(dir[i].offset),
                     static_cast<long>(static_cast<std::int32_t>(dir[i].size)), name.text);
        sum += dir[i].size;
    }
    auto dirbytes = static_cast<std::uint32_t>(dirsize * PACKDirEntrySize);
    std::uint32_t total = sum + dirbytes + 12;
    std::fprintf(outf, "\nTotal size for %3u entries:  %7lu bytes.\n", dirsize,
                 static_cast<unsigned long>(sum));
    std::fprintf(outf, "Size of the PACK directory:  %7lu bytes.\n",
                 static_cast<unsigned long>(dirbytes));
    std::fprintf(outf, "Total (header + data + dir): %7lu bytes.\n",
                 static_cast<unsigned long>(total));
}

Bool UnPACKFile(FILE* outf, FILE* packfile, unsigned long offset, PACKDirectory* dir,
                unsigned dirsize, unsigned entrynum, const char* prefixpath) {
    if (!packfile || !dir || dirsize == 0) return 0;
    return UnpackEntries(outf, packfile, "PACK", dirsize, entrynum, prefixpath, [&](unsigned i) {
        EntryName name(dir[i]);
        return UnpackEntry{name.text, offset + dir[i].offset, dir[i].size,
                           StaysUnderPrefix(name.text)};
    });
}

Bool WritePACKHeader(FILE* packfile, unsigned long* count_r, PACKDirectory** dir_r,
                     unsigned* dirsize_r) {
    // The eight '*' hold the places of the directory offset and size, which
    // WritePACKDirectory fills in once they are known.
    char text[100];
    int length = std::snprintf(text, sizeof text, "PACK********\r\nKAM %s\r\n", LibraryVersion);
    if (!packfile || !WriteBytes(packfile, text, static_cast<unsigned long>(length))) return 0;
    *dir_r = nullptr;
    *count_r = static_cast<unsigned long>(length);
    *dirsize_r = 0;
    return 1;
}

Bool AddPACKEntry(FILE* packfile, unsigned long* count_r, PACKDirectory** dir_r,
                  unsigned* dirsize_r, const char* entryname, unsigned long entrysize) {
    if (!packfile || *count_r == 0) return 0;
    unsigned n = *dirsize_r;
    // Refused rather than stored wrong: the directory could not describe it.
    if (n >= MaxPACKEntries || entrysize > MaxPACKBytes - *count_r) return 0;
    if (n == 0)
        *dir_r = static_cast<PACKDirectory*>(QMalloc(PACKDirEntrySize));
    else
        *dir_r = static_cast<PACKDirectory*>(QRealloc(*dir_r, (n + 1ul) * PACKDirEntrySize));
    PACKDirectory& entry = (*dir_r)[n];
    QStrNCpy(entry.name, entryname, static_cast<int>(NameLength));
    entry.offset = static_cast<std::uint32_t>(*count_r);
    entry.size = static_cast<std::uint32_t>(entrysize);
    *count_r += entrysize;
    *dirsize_r = n + 1;
    return 1;
}

unsigned long WritePACKDirectory(FILE* packfile, unsigned long* count_r, PACKDirectory* dir,
                                 unsigned dirsize) {
    unsigned long pos = *count_r;
    if (!packfile || pos == 0) return 0;
    *count_r = 0;
    unsigned long size = dirsize * PACKDirEntrySize;

    // Relative seeks, so that a PACK that starts anywhere in the file works.
    unsigned char header[8];
    PutLong(header, static_cast<std::uint32_t>(pos));
    PutLong(header + 4, static_cast<std::uint32_t>(size));
    if (!SeekFile(packfile, 4 - static_cast<std::int64_t>(pos), SEEK_CUR) ||
        !WriteBytes(packfile, header, sizeof header) ||
        !SeekFile(packfile, static_cast<std::int64_t>(pos) - 12, SEEK_CUR))
        return 0;

    for (unsigned i = 0; i < dirsize; ++i) {
        unsigned char raw[PACKDirEntrySize];
        std::memcpy(raw, dir[i].name, NameLength);
        PutLong(raw + NameLength, dir[i].offset);
        PutLong(raw + NameLength + 4, dir[i].size);
        if (!WriteBytes(packfile, raw, sizeof raw)) return 0;
    }
    return pos + size;
}
