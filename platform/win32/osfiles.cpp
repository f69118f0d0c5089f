#include "osfiles.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "wintext.h"

namespace {
const char* const DeviceReason = "name of a device on Windows";
}  // namespace

FILE* OpenStream(const char* path, const char* mode) {
    DWORD access = 0, disposition = 0;
    int flags = std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
            disposition = OPEN_EXISTING;
            flags |= plus ? _O_RDWR : _O_RDONLY;
            break;
        case 'w':
            access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
            disposition = CREATE_ALWAYS;
            flags |= plus ? _O_RDWR : _O_WRONLY;
            break;
        case 'a':
            access = FILE_APPEND_DATA | (plus ? GENERIC_READ : 0);
            disposition = OPEN_ALWAYS;
            flags |= _O_APPEND | (plus ? _O_RDWR : _O_WRONLY);
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    HANDLE h = CreateFileW(WidePath(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        // Windows refuses to open a folder as a file with "access denied";
        // the user is told what POSIX tells, that it is a folder.
        if (errno == EACCES) {
            const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                errno = EISDIR;
        }
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    FILE* stream = _fdopen(fd, mode);
    if (!stream) _close(fd);
    return stream;
}

bool SeekFile(FILE* file, std::int64_t offset, int whence) {
    return _fseeki64(file, offset, whence) == 0;
}

std::int64_t TellFile(FILE* file) { return _ftelli64(file); }

bool MakeDirectory(const char* path) {
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

bool LocalTimeText(char (&stamp)[25]) {
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_s(&local, &now) != 0) return false;
    // The layout of ctime, without its line break.
    return std::strftime(stamp, sizeof stamp, "%a %b %d %H:%M:%S %Y", &local) == 24;
}

FileKind KindOfPath(const char* path, bool follow, std::uint64_t* size_r) {
    const std::wstring wide = WidePath(path);
    // A device's name (NUL, CON, COM1) has no attributes to ask for; the
    // device, opened, says what it is.
    const std::string last = path;
    if (ReservedNameReason(last.substr(last.find_last_of("/\\:") + 1)) == DeviceReason) {
        HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        const DWORD type = h != INVALID_HANDLE_VALUE ? GetFileType(h) : FILE_TYPE_UNKNOWN;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return FileKind::Other;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        errno = ErrnoOf(GetLastError());
        return FileKind::Missing;
    }
    DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, 0);
        const bool link = h != INVALID_HANDLE_VALUE && IsReparseTagNameSurrogate(found.dwReserved0);
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
        if (link && !follow) return FileKind::Link;
        if (link) {
            // What the link leads to: opening follows it.
            HANDLE target = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            BY_HANDLE_FILE_INFORMATION info;
            const bool ok = target != INVALID_HANDLE_VALUE &&
                            GetFileInformationByHandle(target, &info);
            if (!ok) errno = ErrnoOf(GetLastError());
            if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
            if (!ok) return FileKind::Missing;
            attributes = info.dwFileAttributes;
            data.nFileSizeHigh = info.nFileSizeHigh;
            data.nFileSizeLow = info.nFileSizeLow;
        }
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    if (size_r)
        *size_r = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return FileKind::Regular;
}

std::string ReservedNameReason(const std::string& component) {
    if (component == "." || component == "..") return "";  // path syntax, not names
    if (component.find_first_of("<>:\"|?*") != std::string::npos)
        return "name holds a character that Windows keeps out of file names";
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
        return "name ends in a dot or a blank, which Windows drops";
    // A device name stays a device with any extension: "nul.txt" is NUL.
    std::string stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : Devices)
        if (stem == device) return DeviceReason;
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        return DeviceReason;
    return "";
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Buffered as a POSIX C library buffers output to a file or pipe, so that
    // a failed write shows at the final flush with its own errno, and the
    // order of output and error lines in a redirected run is the same as
    // on POSIX. A console keeps the runtime's immediate writes (asked of the
    // console itself: _isatty is true for NUL and other devices too).
    DWORD mode = 0;
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    if (!GetConsoleMode(out, &mode)) std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    // The runtime buffers standard error too when it is no console; POSIX
    // never does, and a message must be out before the program goes on.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void WriteStandardOutputByLine() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

bool MakeDirectory(const char* path, int* error) {
    const bool made = MakeDirectory(path);
    *error = made ? 0 : errno;
    return made;
}

bool StreamLength(FILE* file, std::uint64_t* length, int* error) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        *error = h == INVALID_HANDLE_VALUE ? EBADF : ESPIPE;
        return false;
    }
    *length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

namespace {

// Seconds since 1970 of a FILETIME (100-nanosecond steps since 1601).
std::int64_t UnixSeconds(const FILETIME& time) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
}

PathInfo Describe(const char* path, bool follow) {
    std::uint64_t size = 0;
    const FileKind kind = KindOfPath(path, follow, &size);
    PathInfo info{PathKind::None, 0, 0};
    switch (kind) {
        case FileKind::Missing:
            info.error = errno ? errno : ENOENT;
            return info;
        case FileKind::Regular:
            info.kind = PathKind::File;
            info.size = size;
            break;
        case FileKind::Folder:
            info.kind = PathKind::Folder;
            break;
        case FileKind::Link:
            info.kind = PathKind::Link;
            return info;
        case FileKind::Other:
            info.kind = PathKind::Other;
            return info;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data))
        info.mtime = UnixSeconds(data.ftLastWriteTime);
    return info;
}

bool HandleFileId(HANDLE h, FileId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    *id = {info.dwVolumeSerialNumber,
           static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

}  // namespace

PathInfo StatPath(const char* path) { return Describe(path, true); }

PathInfo LinkInfo(const char* path) { return Describe(path, false); }

bool PathFileId(const char* path, FileId* id) {
    // Opening follows links; backup semantics let a folder be opened too.
    HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool ok = HandleFileId(h, id);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok;
}

bool DescriptorFileId(int fd, FileId* id) {
    return HandleFileId(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), id);
}

// Windows has no path that names a descriptor of the process: CON and
// CONOUT$ open the console anew, whatever the standard streams go to.
int PathDescriptor(const char*) { return -1; }

FILE* DescriptorStream(int fd, const char* mode) {
    const int copy = _dup(fd);
    if (copy < 0) return nullptr;
    FILE* stream = _fdopen(copy, mode);
    if (!stream) {
        const int why = errno;
        _close(copy);
        errno = why;
    }
    return stream;
}

bool SameFile(const char* a, const char* b) {
    FileId ia, ib;
    return PathFileId(a, &ia) && PathFileId(b, &ib) && ia == ib;
}

bool ListFolder(const char* path, std::vector<std::string>* names, int* error) {
    names->clear();
    WIN32_FIND_DATAW found;
    std::wstring pattern = WidePath(path);
    while (!pattern.empty() && pattern.back() == L'\\') pattern.pop_back();
    pattern += L"\\*";
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD le = GetLastError();
        // An empty folder still has "." and ".."; only a drive's root may
        // have nothing at all.
        *error = le == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(le);
        return *error == 0;
    }
    *error = 0;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(h, &found));
    if (const DWORD le = GetLastError(); le != ERROR_NO_MORE_FILES) *error = ErrnoOf(le);
    FindClose(h);
    std::sort(names->begin(), names->end());
    return *error == 0;
}

// Windows ends no process for a file grown past a limit.
void IgnoreFileSizeSignal() {}
