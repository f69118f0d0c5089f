#include "replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dirsearch.h"

// The names of the temporary files that exist right now, in a list that
// the signal handler walks. The list changes only while the cleanup
// signals are blocked, so the handler never meets a half-linked node; a
// node's name is complete before it is linked.
struct LiveTempName {
    LiveTempName* next;
    std::string name;
};

namespace {

LiveTempName* livehead = nullptr;

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the cleanup signals for its lifetime.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CleanupSignals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old;
};

extern "C" void RemoveTempsAndDie(int sig) {
    for (const LiveTempName* p = livehead; p; p = p->next) unlink(p->name.c_str());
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

// Where an unnamed staging file goes when the target's folder is closed.
std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
    return d.ends_with('/') ? d : d + "/";
}

// A folder that refuses new names: a staging file may go elsewhere.
bool Closed(int e) { return e == EACCES || e == EPERM; }

bool WriteAll(int fd, const char* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

// Syncs the folder of `path`, so that a rename into it is on the disk too.
// Not every system lets a folder be synced; nothing depends on it.
void SyncFolder(const std::string& path) {
    const std::string dir = DirOf(path);
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

ReplaceFile::~ReplaceFile() { Abandon(); }

bool ReplaceFile::Fail(int e) {
    Abandon();
    err = e;
    return false;
}

bool ReplaceFile::Open(const char* path, Options options) {
    Abandon();
    err = 0;
    how = options;
    int e = 0;
    struct stat st;
    if (how.mode == NewName) {
        // The name itself is replaced: nothing is followed through it.
        target = OsPath(path);
        if (lstat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        } else if (errno != ENOENT) {
            return Fail(errno);
        }
        perms = NewFileMode();
        return MakeTemp(DirOf(target));
    }

    if (!ResolveLinks(OsPath(path), &target, &e)) return Fail(e);
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
        if (access(target.c_str(), W_OK) != 0) return Fail(errno);
        perms = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        perms = NewFileMode();
    } else {
        return Fail(errno);
    }
    // A rename would give the name a new file and leave the other links
    // with the old one.
    if (how.mode == Edit && exists && st.st_nlink > 1) return OpenInPlace();
    if (!MakeTemp(DirOf(target))) {
        if (how.mode == Edit && exists && Closed(err)) return OpenInPlace();
        return false;
    }
    if (!exists) return true;
    // A new file belongs to its writer; the old one's owner and group are
    // given to it where the writer may (root may give any). Owner first:
    // a change of owner clears the set-id bits, which Commit sets again.
    struct stat made;
    if (fstat(fileno(stream), &made) == 0 &&
        (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        fchown(fileno(stream), st.st_uid, st.st_gid) != 0 && how.mode == Edit)
        return OpenInPlace();
    return true;
}

bool ReplaceFile::MakeTemp(const std::string& dir) {
    InstallHandlersOnce();
    // The name is listed before the file exists, so that no moment passes
    // in which a signal would leave the file behind.
    LiveTempName* node = new LiveTempName{nullptr, dir + ".enttools-XXXXXX"};
    {
        SignalsHeld held;
        node->next = livehead;
        livehead = node;
    }
    live = node;
    const int fd = mkstemp(node->name.data());
    if (fd < 0) return Fail(errno);
    temp = node->name;
    stream = fdopen(fd, "w+b");
    if (!stream) {
        const int e = errno;
        close(fd);
        return Fail(e);
    }
    return true;
}

bool ReplaceFile::OpenInPlace() {
    // Whatever was begun for a rename goes.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    Abandon();
    if (fd < 0) return Fail(errno);
    // The staging file goes beside the target where the folder takes new
    // names, so that it needs the room where the target has it.
    if (!MakeTemp(DirOf(target)) && (!Closed(err) || !MakeTemp(TempFolder()))) {
        close(fd);
        return false;
    }
    // Unnamed from here on: nothing is left behind however the run ends.
    unlink(temp.c_str());
    temp.clear();
    Unlist();
    inplace = fd;
    err = 0;
    return true;
}

bool ReplaceFile::Commit() {
    if (!stream) return Fail(EBADF);
    if (inplace >= 0) return CommitInPlace();
    int e = 0;
    // A write that failed earlier left its reason in errno (no space, file
    // too large), and the caller made no call since that would change it.
    if (std::ferror(stream) || std::fflush(stream) != 0)
        e = errno ? errno : EIO;
    else if (how.sync && fsync(fileno(stream)) != 0)
        e = errno;
    else if (fchmod(fileno(stream), static_cast<mode_t>(perms)) != 0)
        e = errno;
    if (std::fclose(stream) != 0 && e == 0) e = errno ? errno : EIO;
    stream = nullptr;
    if (e == 0 && std::rename(temp.c_str(), target.c_str()) != 0) e = errno;
    if (e != 0) return Fail(e);
    temp.clear();
    Abandon();
    if (how.sync) SyncFolder(target);
    return true;
}

bool ReplaceFile::CommitInPlace() {
    int e = 0;
    if (std::ferror(stream) || std::fflush(stream) != 0) e = errno ? errno : EIO;
    const int from = fileno(stream);
    struct stat staged, old;
    if (e == 0 && (fstat(from, &staged) != 0 || fstat(inplace, &old) != 0)) e = errno;
    // The room for a longer text is taken before the first byte changes,
    // so that a full disk is met while the target is still whole.
    if (e == 0 && staged.st_size > old.st_size) {
        const int r = posix_fallocate(inplace, old.st_size, staged.st_size - old.st_size);
        if (r != 0 && r != EOPNOTSUPP && r != ENOSYS) {
            e = r;
            // What room was taken goes again; the bytes are the old ones.
            static_cast<void>(ftruncate(inplace, old.st_size) == 0);
        }
    }
    char buf[1 << 16];
    for (off_t at = 0; e == 0 && at < staged.st_size;) {
        const ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n == 0 ? EIO : errno;
        } else if (!WriteAll(inplace, buf, static_cast<std::size_t>(n), at)) {
            e = errno;
        }
        at += n > 0 ? n : 0;
    }
    if (e == 0 && ftruncate(inplace, staged.st_size) != 0) e = errno;
    if (e == 0 && how.sync && fsync(inplace) != 0) e = errno;
    if (close(std::exchange(inplace, -1)) != 0 && e == 0) e = errno;
    if (e != 0) return Fail(e);
    Abandon();
    return true;
}

void ReplaceFile::Abandon() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (inplace >= 0) close(inplace);
    inplace = -1;
    if (!temp.empty()) unlink(temp.c_str());
    temp.clear();
    Unlist();
}

void ReplaceFile::Unlist() {
    if (!live) return;
    {
        SignalsHeld held;
        LiveTempName** p = &livehead;
        while (*p && *p != live) p = &(*p)->next;
        if (*p) *p = live->next;
    }
    delete live;
    live = nullptr;
}
