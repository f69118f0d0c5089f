// Shared test helpers: private temporary directories, whole-file reads and
// writes, a scoped working directory, running a built program with captured
// output, catching what a routine prints, the real maps laid out for the
// programs, and byte builders for PACK, BSP and entity text fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapbytes.h"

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
// Makes `link` name the file `target` without copying it where the system
// allows: a symbolic link on POSIX; on Windows, which makes symbolic links
// only with a privilege (and Wine not at all), a hard link, or a copy where
// the two lie on different volumes.
void LinkFile(const std::string& target, const std::string& link);
// Names of the entries of a directory (not "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);

// Makes `dir` the working directory for as long as the object lives. Failing
// to enter throws, so that a test ends rather than run somewhere else;
// failing to return is reported as a failure of the running test.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path old;
};

// Closes on scope exit, so that a failed assertion leaks no stream.
struct File {
    FILE* f;
    explicit File(FILE* file) : f(file) {}
    ~File() {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// What `print` writes to the stream it is handed.
std::string Capture(const std::function<void(FILE*)>& print);

// Open descriptors of the process: a routine that leaves a file open on a
// failure path raises the count.
std::size_t OpenFds();

// Catches what is written to a standard stream while it lives.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& s) : stream(s), old(s.rdbuf(buf.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(old); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;
    std::string str() const { return buf.str(); }

private:
    std::ostream& stream;
    std::ostringstream buf;
    std::streambuf* old;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    long maxrss_kb = 0;  // the program's peak resident memory
};

// Runs a program with the given arguments in directory `cwd`, standard input
// from the null device, and returns its exit status and both output streams.
// A program still running after `timeout_s` seconds is ended by SIGALRM
// (status 128 + 14; on Windows it is terminated with that status).
RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const std::string& cwd, int timeout_s = 120);

// The same with standard output and standard error going to one file, as
// `> file 2>&1` sends them: `out` holds both in the order they came, `err`
// is empty.
RunResult RunMerged(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& cwd, int timeout_s = 120);

// Runs a program as Run does, with a standard output that fails every
// write: /dev/full on POSIX (no space left); on Windows, which has no device
// that is always full, a handle open only for reading.
RunResult RunWithFailingOutput(const std::string& exe, const std::vector<std::string>& args,
                               const std::string& cwd);
// Whether `err` is the one line `prefix` followed by the reason of the
// failed write that RunWithFailingOutput provokes: on POSIX exactly "No space
// left on device"; on Windows any reason, since Wine's C runtime writes
// standard output through at line ends and the errno of that write is gone
// by the time the program reports it.
bool IsFailedOutputLine(const std::string& err, const std::string& prefix);

// The folder of real maps, or "" when the build was configured without it.
std::string RealData();

// Links every .bsp file below the q1 and q2 folders of RealData() into `dir`
// (LinkFile), named by its path from RealData() with each '/' turned into
// '_': base names repeat across the folders. Returns the
// names given, sorted.
std::vector<std::string> LinkRealMaps(const std::string& dir);

// Every real map extracted in `dir` by the program `bspgrab`: the maps linked
// as LinkRealMaps does and the one real PACK that holds maps, then "*.bsp"
// and "*.pak" run there in that order. Returns 0 when both runs exit 0, else
// the status of the first that did not (the second is then not run).
int ExtractRealMaps(const std::string& bspgrab, const std::string& dir);

// The byte builders for PACK and BSP fixtures, shared with the sample's maker.
using mapbytes::Bsp29;
using mapbytes::Bytes;
using mapbytes::Ibsp;
using mapbytes::Pack;
using mapbytes::PackEntry;

// One block of entity text: the classname line first when `classname` is not
// empty, then a line for each field in the order given.
std::string Block(const std::string& classname,
                  const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace testutil
