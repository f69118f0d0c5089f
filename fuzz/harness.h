// What every fuzz target shares: the input in a block of its exact size,
// parameters taken off the front of an input, private temporary
// directories, and streams that swallow what the code under test prints.
//
// Harness code only. It may throw and abort where the product may not: an
// abort here is how a broken property shows up as a finding.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzz {

// Ends the run as a finding, naming the broken property on standard error.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// The input in a heap block of exactly its size. libFuzzer and the replayer
// may hand over a larger buffer, in which a read one byte past the end
// would go unnoticed; here AddressSanitizer reports it.
class ExactCopy {
public:
    ExactCopy(const std::uint8_t* data, std::size_t size)
        : bytes(new std::uint8_t[size]), n(size) {
        if (size) std::memcpy(bytes.get(), data, size);
    }
    const std::uint8_t* data() const { return bytes.get(); }
    std::size_t size() const { return n; }

private:
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t n;
};

// The same for a text that the code reads up to its NUL: the bytes and the
// one terminator the callers guarantee, nothing more.
class ExactText {
public:
    explicit ExactText(std::string_view s) : text(new char[s.size() + 1]), n(s.size()) {
        if (!s.empty()) std::memcpy(text.get(), s.data(), s.size());
        text[s.size()] = '\0';
    }
    char* c_str() const { return text.get(); }
    // The length up to the first NUL, as the code sees the text.
    std::size_t length() const { return std::strlen(text.get()); }
    std::size_t size() const { return n; }

private:
    std::unique_ptr<char[]> text;
    std::size_t n;
};

// Takes parameters off the front of an input. Past its end every byte reads
// as 0, so that a short input is a valid input with default parameters.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : p(data), left(size) {}

    std::uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    std::uint16_t Word() {
        std::uint16_t lo = Byte();
        return static_cast<std::uint16_t>(lo | Byte() << 8);
    }
    // Up to `n` bytes.
    std::string_view Take(std::size_t n) {
        std::size_t k = n < left ? n : left;
        std::string_view s(reinterpret_cast<const char*>(p), k);
        p += k;
        left -= k;
        return s;
    }
    std::string_view Rest() { return Take(left); }

private:
    const std::uint8_t* p;
    std::size_t left;
};

// Names made in bulk from a few bytes of an input, so that a census reaches
// the sizes where its large-set paths run (a value set of thousands sorted
// by its radix path, a dictionary whose index splits into many blocks)
// from an input of a dozen bytes rather than of hundreds of kilobytes. Each
// name is a prefix, a number and a suffix, the number (i * step + start)
// modulo twice the count, so that names repeat, vary in length and come in
// no order.
class ManyNames {
public:
    // From the input: a byte that asks for names only from 0xF0 on (most
    // inputs stay small and quick), then the prefix's and suffix's lengths
    // and bytes, the step and the start. Bytes that would end a quoted
    // field or a line are replaced.
    explicit ManyNames(InputReader& in) {
        const std::uint8_t ask = in.Byte();
        if (ask < 0xF0) return;
        count = 4096 + std::size_t{ask & 15u} * 256;
        prefix = Clean(in.Take(in.Byte() % 16));
        suffix = Clean(in.Take(in.Byte() % 8));
        step = in.Word() | 1u;
        start = in.Word();
    }
    std::size_t Count() const { return count; }
    std::string Name(std::size_t i) const {
        return prefix + std::to_string((i * step + start) % (2 * count)) + suffix;
    }

private:
    static std::string Clean(std::string_view s) {
        std::string c(s);
        for (char& ch : c)
            if (ch == '"' || ch == '\n' || ch == '\r' || ch == '\x1a' || ch == '\0') ch = '_';
        return c;
    }

    std::size_t count = 0;
    std::string prefix, suffix;
    std::size_t step = 1, start = 0;
};

// A fresh directory under the system's temporary folder (TMPDIR; without
// it, /dev/shm where it can be written, since a directory per input on a
// disk costs far more than the input's own work), removed with all its
// contents when the object goes away. Each input gets its own, so that
// nothing one input leaves behind changes how the next one runs, and
// parallel runs never meet.
class TempDir {
public:
    TempDir() {
        static const std::filesystem::path base = Base();
        std::string tmpl = (base / "enttools-fuzz-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) Fail("cannot make a temporary directory");
        dir = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string operator/(std::string_view name) const { return dir + "/" + std::string(name); }

private:
    static std::filesystem::path Base() {
        if (!std::getenv("TMPDIR") && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path("/tmp") : tmp;
    }

    std::string dir;
};

// The bytes as an open, read-only stream on a file that lives in memory
// only: seeks, sizes and reads behave as on a disk file (a seek past the end
// succeeds, the read there fails), with no path and no directory entry.
inline FILE* MemoryFile(std::string_view bytes) {
    int fd = memfd_create("enttools-fuzz", MFD_CLOEXEC);
    if (fd < 0) Fail("cannot make a file in memory");
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) Fail("cannot write a file in memory");
        done += static_cast<std::size_t>(n);
    }
    FILE* f = fdopen(fd, "rb");
    if (!f || lseek(fd, 0, SEEK_SET) != 0) Fail("cannot open a file in memory");
    return f;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot create an input file");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) Fail("cannot write an input file");
}

// The whole file, or false when it cannot be read.
inline bool ReadFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The names in a directory, "." and ".." left out.
inline std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) Fail("cannot list a temporary directory");
    return names;
}

// An open C stream, closed however the scope is left.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Makes `dir` the working directory for the life of the object. Code that
// writes relative to the working directory (the PACK walk of the extractor)
// then writes into the input's own directory. libFuzzer writes its crash
// files relative to the working directory too: give it an absolute
// -artifact_prefix so that they land where they are looked for.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir) : saved(open(".", O_RDONLY | O_DIRECTORY)) {
        if (saved < 0 || chdir(dir.c_str()) != 0) Fail("cannot enter a temporary directory");
    }
    ~ScopedChdir() {
        if (fchdir(saved) != 0) Fail("cannot return to the working directory");
        close(saved);
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    int saved;
};

// A stream buffer that takes everything and keeps nothing: formatting still
// runs in full, unlike on a stream without a buffer, which stops at once.
class NullBuf : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buf) {}

private:
    NullBuf buf;
};

// Sends what `stream` receives to `to` for the life of the object.
class Redirect {
public:
    Redirect(std::ostream& stream, std::streambuf* to) : s(stream), old(stream.rdbuf(to)) {}
    ~Redirect() { s.rdbuf(old); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    std::ostream& s;
    std::streambuf* old;
};

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
