// File services of the operating system that the programs need beyond
// standard C: 64-bit positions in streams, directory creation, what a path
// names, the names the system keeps for itself, the binary mode of the
// standard streams and the local calendar time. Paths are taken as typed
// ('\' is a separator).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// fopen of `path` (as typed) with fopen's modes, the file left open for
// others to rename or delete as POSIX always leaves it: on Windows a file
// that is being read can then be replaced by ReplaceFile, as when pakbsp
// writes a map or an archive in place. Null with errno set on failure.
FILE* OpenStream(const char* path, const char* mode);
// Moves a stream to `offset` counted from `whence` (SEEK_SET, SEEK_CUR,
// SEEK_END); true on success.
bool SeekFile(FILE* file, std::int64_t offset, int whence);
// The stream's position, or -1.
std::int64_t TellFile(FILE* file);
// Creates one directory with the usual permissions; false when it cannot
// (it may already exist).
bool MakeDirectory(const char* path);
// The local calendar time as 24 characters ("Sun Dec 13 05:55:00 2026")
// and a NUL; false when the system cannot give it.
bool LocalTimeText(char (&stamp)[25]);

enum class FileKind {
    Missing,  // nothing there, or it cannot be looked at (errno says which)
    Regular,
    Folder,
    Link,  // a symbolic link (or, on Windows, any name-surrogate reparse point)
    Other,  // a device, a pipe, a socket
};
// What `path` names. A symbolic link at its end is followed when `follow`
// is true and reported as Link when it is false. `size_r`, when given,
// receives a regular file's length.
FileKind KindOfPath(const char* path, bool follow, std::uint64_t* size_r = nullptr);

// Why this system would not store a file under the path component
// `component` as that name, or "" when it would. POSIX refuses nothing;
// Windows keeps device names (CON, NUL, COM1, "aux.txt" alike), drops
// trailing dots and blanks, takes ':' for a stream name, and refuses
// <>"|?*.
std::string ReservedNameReason(const std::string& component);

// Makes standard output and error byte streams where the system has a text
// mode (Windows: no CR before each LF), so that reports and files written
// through them are the same bytes on every system. Called first in main.
void UseBinaryStandardStreams();
