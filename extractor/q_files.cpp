// Q_FILES: path names, file types and exact transfers between memory and
// open files.
#include <cerrno>
#include <cstring>

#include "dirsearch.h"
#include "extractor.h"
#include "osfiles.h"

FILE* OpenFile(const char* path, const char* mode) { return OpenStream(path, mode); }

int SeekTo(FILE* file, unsigned long offset) {
    // SeekFile takes a signed 64-bit position, so a larger offset returns 0 instead of wrapping to
    // a negative one.
    if (offset > static_cast<unsigned long>(INT64_MAX)) return 0;
    return SeekFile(file, static_cast<std::int64_t>(offset), SEEK_SET);
}

int ReadLong(FILE* file, std::uint32_t* value) {
    unsigned char b[4];
    // On a short read *value is left untouched and 0 is returned.
    if (!ReadBytes(file, b, 4)) return 0;
    *value = GetLong(b);
    return 1;
}

int Exists(const char* path) {
    // Existence is tested by opening for reading, so a file that exists but cannot be opened
    // counts as absent.
    FILE* f = OpenFile(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

void CreatePathToFile(const char* path) {
    char* copy = QStrDup(path);
    // Cuts the copy at each separator in turn and makes that prefix, so "a\b\c.txt" makes "a",
    // then "a\b"; the part after the last separator is taken as the file and never made.
    for (char* p = copy; *p; ++p) {
        if (*p != '/' && *p != '\\') continue;
        // A separator in the first place would leave an empty prefix, so none is made for it.
        if (p != copy) {
            *p = '\0';
            // An existing directory is the usual case, not a failure.
            MakeDirectory(copy);
        }
        *p = '\\';
    }
    QFree(copy);
}

char* ConvertFilePath(char* path) {
    if (!path) ProgError("BUG: cannot convert a NULL pathname");
    for (char* p = path; *p; ++p)
        if (*p == '/') *p = '\\';
    return path;
}

char* UNIXifyFilePath(char* path) {
    if (!path) ProgError("BUG: cannot convert a NULL pathname");
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    return path;
}

const char* GetBaseName(const char* path) {
    if (!path) return nullptr;
    // Points into `path` after the last '/' or '\'; with no separator it is the whole path, and a
    // path ending in a separator gives an empty string.
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

char* GetBaseName(char* path) {
    return const_cast<char*>(GetBaseName(static_cast<const char*>(path)));
}

const char* GetFileExtension(const char* path) {
    if (!path) return nullptr;
    // Only '\' ends a candidate here: "dir.x/y" keeps "x/y" as its extension.
    const char* candidate = nullptr;
    for (const char* p = path; *p; ++p) {
        if (*p == '.')
            candidate = p + 1;
        else if (*p == '\\')
            candidate = nullptr;
        // An extension reaching four characters is dropped until a later '.' starts a new one:
        // "b.txt" gives "txt", "b.text" gives null, "a.text.c" gives "c", and "b." gives an empty
        // string, not null.
        if (candidate && p == candidate + 3) candidate = nullptr;
    }
    return candidate;
}

char* GetFileExtension(char* path) {
    return const_cast<char*>(GetFileExtension(static_cast<const char*>(path)));
}

char* ChangeFileExtension(const char* path, const char* oldext, const char* newext) {
    if (!path || !newext) return nullptr;
    const char* ext = GetFileExtension(path);
    // With `oldext` given, a path whose extension differs, compared without case, or that has
    // none, gives null.
    if (oldext && (!ext || strcasecmp(ext, oldext) != 0)) return nullptr;
    std::size_t stemlen = ext ? static_cast<std::size_t>(ext - path) : std::strlen(path);
    // Without an extension a '.' is added: "map" with "bsp" gives "map.bsp", "map.wad" gives
    // "map.bsp", and "a.text" gives "a.text.bsp"; the caller frees the result.
    std::size_t dot = ext ? 0 : 1;
    std::size_t newlen = std::strlen(newext);
    char* result =
        static_cast<char*>(QMalloc(static_cast<unsigned long>(stemlen + dot + newlen + 1)));
    std::memcpy(result, path, stemlen);
    if (dot) result[stemlen] = '.';
    std::memcpy(result + stemlen + dot, newext, newlen + 1);
    return result;
}

long GetFileSize(FILE* file) {
    if (!file) return 0;
    // Rewinds to the start afterwards, so the stream's position is lost; 0 means a null stream or
    // an empty file, and -1 means a seek or tell failed.
    if (!SeekFile(file, 0, SEEK_END)) return -1;
    std::int64_t size = TellFile(file);
    if (!SeekFile(file, 0, SEEK_SET) || size < 0) return -1;
    return static_cast<long>(size);
}

int ReadBytes(FILE* file, void* buffer, unsigned long size) {
    auto* place = static_cast<unsigned char*>(buffer);
    // Moves at most PieceSize bytes per call; 1 only when every byte arrived, and after a short
    // read the buffer may hold part of the data.
    while (size > PieceSize) {
        if (std::fread(place, 1, PieceSize, file) != PieceSize) return 0;
        place += PieceSize;
        size -= PieceSize;
    }
    return std::fread(place, 1, size, file) == size;
}

int WriteBytes(FILE* file, const void* buffer, unsigned long size) {
    const auto* place = static_cast<const unsigned char*>(buffer);
    while (size > PieceSize) {
        if (std::fwrite(place, 1, PieceSize, file) != PieceSize) return 0;
        place += PieceSize;
        size -= PieceSize;
    }
    return std::fwrite(place, 1, size, file) == size;
}

int CopyBytes(FILE* dest, FILE* source, unsigned long size) {
    auto* buffer = static_cast<unsigned char*>(QMalloc(PieceSize + 2));
    int ok = 1;
    // Stops at the first short read or write; with size 0 the last transfer moves nothing and
    // succeeds.
    while (ok && size > PieceSize) {
        ok = std::fread(buffer, 1, PieceSize, source) == PieceSize &&
             std::fwrite(buffer, 1, PieceSize, dest) == PieceSize;
        size -= PieceSize;
    }
    if (ok)
        ok = std::fread(buffer, 1, size, source) == size &&
             std::fwrite(buffer, 1, size, dest) == size;
    QFree(buffer);
    return ok;
}

FileMagic ReadMagic(FILE* file) {
    unsigned char m[4];
    if (!ReadBytes(file, m, 4)) return MagicReadError;
    auto is = [&m](const char* text) { return std::memcmp(m, text, 4) == 0; };
    if (is("IWAD")) return MagicIWAD;
    if (is("PWAD")) return MagicPWAD;
    if (is("PACK")) return MagicPACK;
    if (is("WAD2")) return MagicWAD2;
    // The number 29, as GetLong decodes it, marks a BSP29 map, which has no text magic.
    if (GetLong(m) == 29) return MagicBSP29;
    if (is("IBSP")) return MagicIBSP;
    if (is("IDPO")) return MagicIDPO;
    if (is("IDSP")) return MagicIDSP;
    if (is("RIFF")) return MagicRIFF;
    if (is(".snd")) return MagicSND;
    if (m[0] == 'P' && m[1] >= '1' && m[1] <= '6')
        return static_cast<FileMagic>(MagicPNM1 + (m[1] - '1'));
    if (m[0] == 'B' && m[1] == 'M') return MagicBMP;
    if (is("GIF8")) return MagicGIF;
    if (m[0] == 0x0A && m[1] == 0x05 && m[2] == 0x01 && m[3] == 0x08) return MagicPCX;
    return MagicOther;
}

FILE* OpenFileReadMagic(const char* path, FileMagic* ftype) {
    *ftype = MagicReadError;
    FILE* f = OpenFile(path, "rb");
    if (!f) return nullptr;
    *ftype = ReadMagic(f);
    if (*ftype == MagicReadError) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}
