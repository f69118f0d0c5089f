/*
 * Converts between the programs' narrow strings in the process code page and the wide strings of
 * the Windows calls, and maps GetLastError codes onto errno values. Widen and Narrow each call the
 * converter twice, once with no buffer to learn the length and once to fill a buffer of exactly
 * that size. WidePath builds on Widen and then turns each '/' into '\'.
 */
#include "wintext.h"

#include <cerrno>

std::wstring Widen(const std::string& text) {
    // Empty input returns at once, because a length of zero makes the conversion call fail rather
    // than report zero characters.
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    // The length is passed explicitly, so the count includes no terminator and the filled string
    // needs no trimming.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With -1 as the length the count includes the terminating NUL. A result of 1 therefore means
    // empty text and 0 means the conversion failed, and both give an empty string.
    if (n <= 1) return std::string();
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.pop_back();  // the NUL the count included
    return narrow;
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = Widen(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        // Any code not listed becomes EIO, so a caller always gets some nonzero errno value.
        default:
            return EIO;
    }
}
