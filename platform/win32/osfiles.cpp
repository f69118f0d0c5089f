#include "osfiles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "wintext.h"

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
        if (stem == device) return "name of a device on Windows";
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        return "name of a device on Windows";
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
}
