/*
 * Reads a whole file, or a range of an open stream, into a string, and copies a range from one
 * open stream to another in 64 KB pieces, turning errno into message text through SystemError.
 * ReadWholeFile opens and closes its own file; ReadRange and CopyRange seek the caller's streams
 * and leave them open.
 */
#include "filebytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "extractor.h"

std::string SystemError(int error) { return error ? std::strerror(error) : "input/output error"; }

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    bytes->clear();
    FILE* f = OpenFile(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read: " + SystemError(errno);
        return false;
    }
    char buf[32768];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    const bool ok = !std::ferror(f);
    // Saved before fclose, which may change errno.
    const int why = errno;
    std::fclose(f);
    if (!ok) *error = "cannot read: " + SystemError(why);
    return ok;
}

bool ReadRange(FILE* file, std::uint64_t at, std::uint64_t size, std::string* bytes,
               std::string* error) {
    bytes->assign(static_cast<std::size_t>(size), '\0');
    // Cleared so that a failure that sets no errno is reported as an input/output error.
    errno = 0;
    if (SeekTo(file, static_cast<unsigned long>(at)) &&
        ReadBytes(file, bytes->data(), static_cast<unsigned long>(size)))
        return true;
    *error = "cannot read: " + SystemError(errno);
    return false;
}

bool CopyRange(FILE* from, const std::string& fromname, std::uint64_t at, std::uint64_t size,
               FILE* to, const std::string& toname, std::string* who, std::string* error) {
    constexpr std::size_t Piece = 65536;
    std::string piece(Piece, '\0');
    errno = 0;
    if (!SeekTo(from, static_cast<unsigned long>(at))) {
        *who = fromname;
        *error = "cannot read: " + SystemError(errno);
        return false;
    }
    while (size > 0) {
        // A size of 100000 copies as 65536 then 34464 bytes.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, Piece));
        errno = 0;
        // A short read without a stream error means the file ended early, so it is reported as
        // changed.
        if (std::fread(piece.data(), 1, want, from) != want) {
            *who = fromname;
            *error = std::ferror(from) ? "cannot read: " + SystemError(errno)
                                       : std::string("changed while it was read");
            return false;
        }
        if (std::fwrite(piece.data(), 1, want, to) != want) {
            *who = toname;
            *error = "cannot write: " + SystemError(errno);
            return false;
        }
        size -= want;
    }
    return true;
}
