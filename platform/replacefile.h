// Writing a file whole or not at all: the new contents go to a temporary
// file beside the target and are renamed over it only once complete, so a
// failure or an interruption at any point leaves the old file as it was.
//
// The rename must not defeat what an ordinary create-or-truncate respects:
//   - an existing target that the user may not write is refused, and one
//     that is not a regular file (a directory, a device) is refused too;
//   - the new file keeps the old one's permission bits, or gets those of a
//     new file (0666 less the umask);
//   - a symbolic link is followed to the file it names, which is the file
//     replaced, so the link stays a link.
// The temporary files of live objects are removed when the process is ended
// by SIGINT, SIGTERM or SIGHUP (unless the signal was being ignored).
//
// On Windows (platform/win32): the read-only attribute refuses, as missing
// write permission does on POSIX; the new file takes the old one's
// attributes; a target held open by another program without FILE_SHARE_DELETE
// cannot be renamed over, and Commit fails with EACCES; the temporary files
// are removed on Ctrl-C, Ctrl-Break, the closing of the console, logoff and
// shutdown (SetConsoleCtrlHandler).
#pragma once

#include <cstdio>
#include <string>

class ReplaceFile {
public:
    ReplaceFile() = default;
    // A file neither committed nor abandoned is abandoned.
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile&) = delete;
    ReplaceFile& operator=(const ReplaceFile&) = delete;

    // Starts new contents for `path` (as typed; '\' separates like '/').
    // False, with error() set, when the target may not be replaced or no
    // temporary file can be made beside it.
    bool Open(const char* path);
    // The binary write stream on the temporary file; null unless open.
    FILE* file() const { return stream; }
    // Flushes and closes the stream and renames the file over the target.
    // False, with error() set, on any failure; the temporary file is then
    // gone and the target untouched.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();
    // The errno of the last failure, 0 when there was none.
    int error() const { return err; }

private:
    bool Fail(int e);

    FILE* stream = nullptr;
    std::string target;  // the file that will be replaced, links resolved
    std::string temp;
    unsigned mode = 0;
    int slot = -1;  // where the signal handlers find `temp`
    int err = 0;
};
