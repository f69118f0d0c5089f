/*
 * Chooses one of three ways to write by what the target is, and Commit ends each in its own way: a
 * replaced file through ReplaceFile's commit, or a stream that is flushed and, when it was opened
 * here, closed. Write puts bytes on the chosen stream in every case, so Open must succeed before
 * Write or Commit.
 */
#include "outputfile.h"

#include <cerrno>

#include "extractor.h"
#include "filebytes.h"

OutputFile::~OutputFile() {
    if (owned && stream) std::fclose(stream);
}

bool OutputFile::TargetId(const std::string& path, FileId* id) {
    // For "-" and for descriptor names, the identity is that of the descriptor Open would write
    // through.
    if (path == "-") return DescriptorFileId(1, id);
    const int fd = PathDescriptor(path.c_str());
    return fd >= 0 ? DescriptorFileId(fd, id) : PathFileId(path.c_str(), id);
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    const int fd = path == "-" ? 1 : PathDescriptor(path.c_str());
    if (fd == 1) {
        stream = stdout;
    } else if (fd >= 0) {
        stream = DescriptorStream(fd, "wb");
        owned = true;
    } else if (StatPath(path.c_str()).kind == PathKind::Other) {
        stream = OpenFile(path.c_str(), "wb");
        owned = true;
    } else {
        // The user's file, synced, and in place where a rename would not keep
        // it the same file.
        replacing = file.Open(path.c_str(), {.mode = ReplaceFile::Edit, .sync = true});
        if (!replacing) {
            *error = "cannot write: " + SystemError(file.error());
            return false;
        }
        stream = file.file();
    }
    // The branches other than replacing can leave stream null, and errno then tells why.
    if (!stream) *error = "cannot write: " + SystemError(errno);
    return stream != nullptr;
}

bool OutputFile::Write(std::string_view bytes, std::string* error) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    *error = "cannot write: " + SystemError(errno);
    return false;
}

bool OutputFile::Commit(std::string* error) {
    if (replacing) {
        if (file.Commit()) return true;
        *error = "cannot write: " + SystemError(file.error());
        return false;
    }
    // errno is cleared so that a failure which sets none is not blamed on an old value; the
    // flush's errno is kept over the close's.
    errno = 0;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    int why = errno;
    if (owned) {
        // The close runs even after a failed flush, and stream is reset so the destructor does not
        // close it a second time.
        ok = std::fclose(stream) == 0 && ok;
        if (why == 0) why = errno;
        stream = nullptr;
    }
    if (!ok) *error = "cannot write: " + SystemError(why);
    return ok;
}
