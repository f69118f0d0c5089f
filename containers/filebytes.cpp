#include "filebytes.h"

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
    const int why = errno;
    std::fclose(f);
    if (!ok) *error = "cannot read: " + SystemError(why);
    return ok;
}

bool ReadRange(FILE* file, std::uint64_t at, std::uint64_t size, std::string* bytes,
               std::string* error) {
    bytes->assign(static_cast<std::size_t>(size), '\0');
    errno = 0;
    if (SeekTo(file, static_cast<unsigned long>(at)) &&
        ReadBytes(file, bytes->data(), static_cast<unsigned long>(size)))
        return true;
    *error = "cannot read: " + SystemError(errno);
    return false;
}
