// Shared test helpers: private temporary directories, whole-file reads and
// writes, running a built program with captured output, and little-endian
// byte builders for PACK and BSP fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// A fresh directory under the system's temporary folder, removed with all
// its contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // Absolute path of a name inside the directory.
    std::string operator/(std::string_view name) const;

private:
    std::string dir;
};

// Writes bytes to a file, creating missing parent directories.
void WriteFile(const std::string& path, std::string_view bytes);
// The whole file; sets *ok to false (and returns "") when it cannot be read.
std::string ReadFile(const std::string& path, bool* ok = nullptr);
bool FileExists(const std::string& path);
// Names of the entries of a directory (not "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    long maxrss_kb = 0;  // the program's peak resident memory
};

// Runs a program with the given arguments in directory `cwd`, standard input
// from /dev/null, and returns its exit status and both output streams. A
// program still running after `timeout_s` seconds is ended by SIGALRM
// (status 128 + 14).
RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const std::string& cwd, int timeout_s = 120);

// The folder of real maps, or "" when the build was configured without it.
std::string RealData();

// Little-endian byte builder for binary fixtures.
struct Bytes {
    std::string b;
    Bytes& Raw(std::string_view s) { b.append(s); return *this; }
    Bytes& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // A fixed-width field: the text, then NULs up to `width` bytes.
    Bytes& Name(std::string_view s, std::size_t width) {
        b.append(s.substr(0, width));
        if (s.size() < width) b.append(width - s.size(), '\0');
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

// A version-29 BSP whose entities lump holds `entities` and a final NUL,
// placed right after the header and a lump directory of 15 entries.
std::string Bsp29(std::string_view entities);
// A Quake 2 IBSP (version given) with the entities lump laid out the same way.
std::string Ibsp(std::string_view entities, std::uint32_t version = 38);

struct PackEntry {
    std::string name;
    std::string data;
};
// A PACK archive: header, the entries' data back to back, then the directory.
std::string Pack(const std::vector<PackEntry>& entries);

}  // namespace testutil
