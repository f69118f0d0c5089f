// File services of the operating system that the programs need beyond
// standard C: 64-bit positions and lengths of streams, directory creation,
// what a path names, the names the system keeps for itself, the binary mode
// of the standard streams and the local calendar time. Paths are taken as
// typed ('\' is a separator).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// The same, with the system's error number in `error` when it cannot.
bool MakeDirectory(const char* path, int* error);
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

// Standard output goes out a line at a time, into a pipe or a file too, so
// that progress shows as it is made and a message on standard error never
// lands inside a line. Windows' C runtime has no line buffering; there
// standard output is written through at once.
void WriteStandardOutputByLine();

// The length of the file an open stream reads, in bytes; false, with
// `error` set to the system's error number, when it cannot be told. The
// stream's position is left anywhere: seek before the next read.
bool StreamLength(FILE* file, std::uint64_t* length, int* error);

// What a path names.
enum class PathKind {
    None,    // nothing that could be looked at: `error` tells why
    File,    // a plain file
    Folder,
    Link,    // a symbolic link (only from LinkInfo)
    Other,   // a device, a pipe, a socket
};
struct PathInfo {
    PathKind kind;
    std::uint64_t size;      // of a plain file, else 0
    int error;               // the system's error number when kind is None, else 0
    std::int64_t mtime = 0;  // last change of the contents, in seconds since 1970
};
// What `path` names, following symbolic links.
PathInfo StatPath(const char* path);
// The same, but a symbolic link is reported as Link, not followed.
PathInfo LinkInfo(const char* path);

// Which file a path or an open descriptor reaches (links followed): two
// names of one file, hard or symbolic links included, have the same.
struct FileId {
    std::uint64_t device, inode;
    bool operator==(const FileId&) const = default;
};
// False when the path or descriptor names nothing that can be looked at.
bool PathFileId(const char* path, FileId* id);
bool DescriptorFileId(int fd, FileId* id);

// The process's open descriptor that `path` names, as /dev/stdout,
// /dev/fd/N and /proc/self/fd/N do (through symbolic links and folders of
// links), or -1. Opening such a path opens the file behind the descriptor
// anew, at its start and without its append mode: a program that means
// "this descriptor" writes to the descriptor instead.
int PathDescriptor(const char* path);
// A stream of its own on open descriptor `fd` (the descriptor duplicated,
// so that closing the stream leaves `fd` open); null, with errno set, when
// there is none.
FILE* DescriptorStream(int fd, const char* mode);
// Whether two paths name the same file (links followed); false when either
// cannot be looked at.
bool SameFile(const char* a, const char* b);

// The names in a folder, "." and ".." left out, in ascending byte order.
// False, with the system's error number in `error`, when it cannot be read.
bool ListFolder(const char* path, std::vector<std::string>* names, int* error);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// the writer reports, instead of ending the process by a signal that would
// leave its temporary file behind.
void IgnoreFileSizeSignal();
