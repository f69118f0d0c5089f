/*
 * File services on POSIX. Each call turns its path into the system's form with OsPath and maps it
 * onto the matching POSIX call, sorting stat results into PathKind or FileKind and passing errno
 * back where asked. PathDescriptor follows links by hand until a path lands in the process's own
 * descriptor folder. The rest are thin: 64-bit seeks through fseeko, sorted folder listings, and
 * the setup of the standard streams.
 */
#include "osfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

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

bool StreamLength(FILE* file, std::uint64_t* length, int* error) {
    off_t end = -1;
    // Leaves the stream at its end; on failure the length is 0 and `error` holds errno.
    if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
    *error = end < 0 ? errno : 0;
    *length = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    return end >= 0;
}

namespace {

PathInfo Describe(int result, const struct stat& st) {
    // errno is read straight after stat or lstat, before anything can change it; only a regular
    // file gets a size and an mtime.
    if (result != 0) return {PathKind::None, 0, errno};
    if (S_ISREG(st.st_mode))
        return {PathKind::File, static_cast<std::uint64_t>(st.st_size), 0,
                static_cast<std::int64_t>(st.st_mtime)};
    if (S_ISDIR(st.st_mode)) return {PathKind::Folder, 0, 0};
    // Only lstat can report a link; stat has already followed it.
    if (S_ISLNK(st.st_mode)) return {PathKind::Link, 0, 0};
    return {PathKind::Other, 0, 0};
}

}  // namespace

PathInfo StatPath(const char* path) {
    struct stat st;
    const int result = stat(OsPath(path).c_str(), &st);
    return Describe(result, st);
}

PathInfo LinkInfo(const char* path) {
    struct stat st;
    const int result = lstat(OsPath(path).c_str(), &st);
    return Describe(result, st);
}

bool PathFileId(const char* path, FileId* id) {
    struct stat st;
    if (stat(OsPath(path).c_str(), &st) != 0) return false;
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool DescriptorFileId(int fd, FileId* id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

int PathDescriptor(const char* path) {
    // Linux shows a process its descriptors as the folder /proc/<pid>/fd
    // (also reached as /proc/self/fd and /dev/fd); /dev/stdout and its kin
    // are links into it.
    const std::string fds = "/proc/" + std::to_string(getpid()) + "/fd";
    std::string p = OsPath(path);
    // At most 40 links are followed, so a loop of links ends in -1.
    for (int hops = 0; hops < 40 && !p.empty(); ++hops) {
        const std::string::size_type cut = p.rfind('/');
        const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
        const std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
        char real[PATH_MAX];
        if (!realpath(dir.c_str(), real)) return -1;
        // A name of one to nine digits in that folder is the descriptor: "/dev/fd/3" gives 3. The
        // length limit keeps the number within atoi's range.
        if (real == fds && !name.empty() && name.size() < 10 &&
            name.find_first_not_of("0123456789") == std::string::npos)
            return std::atoi(name.c_str());
        struct stat st;
        // Outside that folder only a link lets the search go on; a plain file gives -1.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char link[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n <= 0) return -1;
        link[n] = '\0';
        // A relative link target is read against the real folder that holds the link.
        p = link[0] == '/' ? std::string(link) : std::string(real) + "/" + link;
    }
    return -1;
}

FILE* DescriptorStream(int fd, const char* mode) {
    const int copy = dup(fd);
    if (copy < 0) return nullptr;
    FILE* stream = fdopen(copy, mode);
    if (!stream) {
        // close may change errno, so fdopen's error is saved and restored for the caller.
        const int why = errno;
        close(copy);
        errno = why;
    }
    return stream;
}

bool MakeDirectory(const char* path) { return mkdir(OsPath(path).c_str(), 0777) == 0; }

bool MakeDirectory(const char* path, int* error) {
    const bool made = mkdir(OsPath(path).c_str(), 0777) == 0;
    *error = made ? 0 : errno;
    return made;
}

bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(OsPath(a).c_str(), &sa) == 0 && stat(OsPath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ListFolder(const char* path, std::vector<std::string>* names, int* error) {
    names->clear();
    DIR* dir = opendir(OsPath(path).c_str());
    if (!dir) {
        *error = errno;
        return false;
    }
    // readdir returns null both at the end and on an error; errno, cleared before each call, is
    // what tells the two apart.
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
        errno = 0;
    }
    *error = errno;
    closedir(dir);
    // std::string compares char as unsigned, so this gives ascending byte order.
    std::sort(names->begin(), names->end());
    return *error == 0;
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool LocalTimeText(char (&stamp)[25]) {
    std::time_t now = std::time(nullptr);
    char text[26];
    // ctime_r fills 26 bytes: 24 characters, a line break and a NUL.
    if (!ctime_r(&now, text)) return false;
    // Drops the line break that ends the text.
    std::memcpy(stamp, text, 24);
    stamp[24] = '\0';
    return true;
}

FileKind KindOfPath(const char* path, bool follow, std::uint64_t* size_r) {
    struct stat st;
    const std::string ospath = OsPath(path);
    // `follow` chooses stat or lstat, so Link can come back only when `follow` is false.
    if ((follow ? stat(ospath.c_str(), &st) : lstat(ospath.c_str(), &st)) != 0)
        return FileKind::Missing;
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    if (S_ISDIR(st.st_mode)) return FileKind::Folder;
    if (!S_ISREG(st.st_mode)) return FileKind::Other;
    // `size_r` is written only for a regular file and is left untouched otherwise.
    if (size_r) *size_r = static_cast<std::uint64_t>(st.st_size);
    return FileKind::Regular;
}

// POSIX refuses no component name.
std::string ReservedNameReason(const std::string&) { return ""; }

// No text mode here: the streams already carry bytes as they are.
void UseBinaryStandardStreams() {}

// Line buffering, with the default buffer size.
void WriteStandardOutputByLine() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }
