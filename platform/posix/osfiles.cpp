#include "osfiles.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>
#include <ctime>

#include "dirsearch.h"

// Maps and archives past 2 GB must seek where they say on every build.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64 bits (_FILE_OFFSET_BITS=64)");

FILE* OpenStream(const char* path, const char* mode) {
    return std::fopen(OsPath(path).c_str(), mode);
}

bool SeekFile(FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t TellFile(FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

bool MakeDirectory(const char* path) { return mkdir(OsPath(path).c_str(), 0777) == 0; }

bool LocalTimeText(char (&stamp)[25]) {
    std::time_t now = std::time(nullptr);
    char text[26];
    if (!ctime_r(&now, text)) return false;
    // Drops the line break that ends the text.
    std::memcpy(stamp, text, 24);
    stamp[24] = '\0';
    return true;
}

FileKind KindOfPath(const char* path, bool follow, std::uint64_t* size_r) {
    struct stat st;
    const std::string ospath = OsPath(path);
    if ((follow ? stat(ospath.c_str(), &st) : lstat(ospath.c_str(), &st)) != 0)
        return FileKind::Missing;
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    if (S_ISDIR(st.st_mode)) return FileKind::Folder;
    if (!S_ISREG(st.st_mode)) return FileKind::Other;
    if (size_r) *size_r = static_cast<std::uint64_t>(st.st_size);
    return FileKind::Regular;
}

std::string ReservedNameReason(const std::string&) { return ""; }

// No text mode here: the streams already carry bytes as they are.
void UseBinaryStandardStreams() {}
