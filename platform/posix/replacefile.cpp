#include "replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "dirsearch.h"

namespace {

// The names of the temporary files that exist right now, for the signal
// handler. A slot is written whole before it is marked live, and the handler
// only reads live slots, so it never sees half a name.
constexpr int MaxLive = 8;
constexpr std::size_t MaxTempName = 4096;
char livename[MaxLive][MaxTempName];
volatile std::sig_atomic_t live[MaxLive];

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTempsAndDie(int sig) {
    for (int i = 0; i < MaxLive; ++i)
        if (live[i]) unlink(livename[i]);
    // Ends the process the way the signal would have without us, so the
    // parent sees the same status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void InstallHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : CleanupSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue;  // ignored (nohup) or handled by the program: leave it be
        struct sigaction act {};
        act.sa_handler = RemoveTempsAndDie;
        sigemptyset(&act.sa_mask);
        for (int other : CleanupSignals) sigaddset(&act.sa_mask, other);
        sigaction(sig, &act, nullptr);
    }
}

int TakeSlot(const std::string& name) {
    if (name.size() >= MaxTempName) return -1;
    for (int i = 0; i < MaxLive; ++i) {
        if (live[i]) continue;
        std::memcpy(livename[i], name.c_str(), name.size() + 1);
        live[i] = 1;
        return i;
    }
    return -1;
}

void FreeSlot(int& slot) {
    if (slot >= 0) live[slot] = 0;
    slot = -1;
}

std::string DirOf(const std::string& path) {
    std::string::size_type cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The file that writing to `path` would reach: symbolic links followed, as
// an open would follow them, also when the last one dangles.
bool ResolveLinks(std::string path, std::string* resolved, int* e) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *resolved = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            *e = errno;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link.starts_with('/') ? link : DirOf(path) + link;
    }
    *e = ELOOP;
    return false;
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplaceFile::~ReplaceFile() { Abandon(); }

bool ReplaceFile::Fail(int e) {
    Abandon();
    err = e;
    return false;
}

bool ReplaceFile::Open(const char* path) {
    Abandon();
    err = 0;
    int e = 0;
    if (!ResolveLinks(OsPath(path), &target, &e)) return Fail(e);

    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
        if (access(target.c_str(), W_OK) != 0) return Fail(errno);
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = NewFileMode();
    } else {
        return Fail(errno);
    }

    InstallHandlersOnce();
    // The slot is taken before the file exists, so that no moment passes in
    // which a signal would leave the file behind.
    std::string name = DirOf(target) + ".enttools-XXXXXX";
    slot = TakeSlot(name);
    if (slot < 0) return Fail(ENAMETOOLONG);
    int fd = mkstemp(livename[slot]);
    if (fd < 0) return Fail(errno);
    temp = livename[slot];
    stream = fdopen(fd, "wb");
    if (!stream) {
        e = errno;
        close(fd);
        return Fail(e);
    }
    return true;
}

bool ReplaceFile::Commit() {
    if (!stream) return Fail(EBADF);
    int e = 0;
    // A write that failed earlier left its reason in errno (no space, file
    // too large), and the caller made no call since that would change it.
    if (std::ferror(stream) || std::fflush(stream) != 0)
        e = errno ? errno : EIO;
    else if (fchmod(fileno(stream), static_cast<mode_t>(mode)) != 0)
        e = errno;
    if (std::fclose(stream) != 0 && e == 0) e = errno ? errno : EIO;
    stream = nullptr;
    if (e == 0 && std::rename(temp.c_str(), target.c_str()) != 0) e = errno;
    if (e != 0) return Fail(e);
    temp.clear();
    FreeSlot(slot);
    return true;
}

void ReplaceFile::Abandon() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (!temp.empty()) unlink(temp.c_str());
    temp.clear();
    FreeSlot(slot);
}
