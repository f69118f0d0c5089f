// Writing a file whole or not at all: the new contents go to a temporary
// file beside the target and are renamed over it only once complete, so a
// failure or an interruption at any point leaves the old file as it was.
//
// The rename must not defeat what an ordinary create-or-truncate respects:
//   - an existing target that the user may not write is refused, and one
//     that is not a regular file (a directory, a device) is refused too;
//   - the new file keeps the old one's permission bits, or gets those of a
//     new file (0666 less the umask), and its owner and group where the
//     writer may give them (root always may);
//   - a symbolic link is followed to the file it names, which is the file
//     replaced, so the link stays a link.
// The temporary files of live objects, however many, are removed when the
// process is ended by SIGINT, SIGTERM or SIGHUP (unless the signal was being
// ignored).
//
// Three ways of writing (Options::mode), chosen by what the target is to
// the user:
//   - Rename (the default): as above, always by rename. A target whose
//     folder the user may not write is refused, since no temporary file can
//     be made beside it.
//   - Edit, for a file the user edits and expects to stay the same file (a
//     map or an archive rewritten in place, a .ent written again): by
//     rename where that keeps all an ordinary overwrite keeps; where it
//     would not (the file has several hard links, its folder may not be
//     written, or its owner or group could not be given to the new file),
//     written in place, as editors do. The new contents are then first
//     made whole in an unnamed temporary file (beside the target, or in
//     TMPDIR or /tmp when the folder may not be written) and copied over
//     the target's bytes at Commit, so a failure before Commit (a map that
//     cannot be read, a full disk while writing) leaves the target as it
//     was; only a failure while copying (the target's disk full past the
//     room it was given beforehand, an I/O error) leaves it partly written.
//     The target keeps its inode, links, owner, group and mode.
//   - NewName, for a name made under an output folder (the entries and
//     lumps that pakbsp extract and unlump write): the name is always
//     replaced by a new file with a new file's mode, whatever it held (a
//     symbolic link, a file of several links, a write-protected file), and
//     nothing is ever written through it; only a directory there is
//     refused. Links in the folders above the name are the caller's to
//     judge.
// Options::sync asks that the new contents reach the disk (fsync) before
// they replace the target, and the rename after it (the folder is synced,
// as far as the system allows).
//
// On Windows (platform/win32): the read-only attribute refuses, as missing
// write permission does on POSIX; the new file takes the old one's
// attributes; a target held open by a program (this one included) cannot be
// renamed over: Rename fails with EACCES, and Edit writes the finished new
// contents over the target's bytes instead, where the target may be written
// while open; the temporary files
// are removed on Ctrl-C, Ctrl-Break, the closing of the console, logoff and
// shutdown (SetConsoleCtrlHandler). Edit writes in place where a rename
// would lose the file's other hard links or its folder may not be written;
// sync is FlushFileBuffers.
#pragma once

#include <cstdio>
#include <string>

// Where the signal handlers find the name of a temporary file (replacefile.cpp).
struct LiveTempName;

class ReplaceFile {
public:
    enum Mode { Rename, Edit, NewName };
    struct Options {
        Mode mode = Rename;
        bool sync = false;
    };

    ReplaceFile() = default;
    // A file neither committed nor abandoned is abandoned.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Starts new contents for `path` (as typed; '\' separates like '/'),
    // written as `options` say. False, with error() set, when the target may
    // not be replaced or no temporary file can be made for it.
    bool Open(const char* path, Options options);
    bool Open(const char* path) { return Open(path, Options{}); }
    // The binary write stream of the new contents; null unless open.
    FILE* file() const { return stream; }
    // Whether Commit writes the target in place (Edit only; known once Open
    // has succeeded).
    bool InPlace() const { return inplace >= 0; }
    // Flushes and closes the stream and puts the new contents in place.
    // False, with error() set, on any failure; the temporary file is then
    // gone and the target untouched, unless it was being written in place
    // and the failure (or an interruption) came while its bytes were copied.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();
    // The errno of the last failure, 0 when there was none.
    int error() const { return err; }

private:
    bool Fail(int e);
    // A temporary file in `dir`, open as `stream` and named in `live`.
    bool MakeTemp(const std::string& dir);
    // Turns to writing in place: the target opened for writing, the new
    // contents staged in an unnamed temporary file.
    bool OpenInPlace();
    bool CommitInPlace();
    // Windows: writes the finished temporary file over a target that
    // cannot be renamed over (platform/win32 only).
    bool CommitOver();
    // Takes the temporary file's name off the signal handlers' list.
    void Unlist();

    FILE* stream = nullptr;
    std::string target;  // the file that will be replaced, links resolved
    std::string temp;
    Options how;
    unsigned perms = 0;  // permission bits of the new file
    int inplace = -1;   // the target, open for writing in place
    LiveTempName* live = nullptr;
    int err = 0;
};
