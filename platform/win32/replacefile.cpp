#include "replacefile.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "dirsearch.h"
#include "osfiles.h"
#include "wintext.h"

// <windows.h> names ReplaceFileA or ReplaceFileW ReplaceFile; ours is the
// class.
#undef ReplaceFile

namespace {

// The names of the temporary files that exist right now, for the console
// control handler. A slot is written whole before it is marked live, and the
// handler only reads live slots, so it never sees half a name. The programs
// hold one or two at a time; a few hundred leave room for any caller.
constexpr int MaxLive = 256;
constexpr std::size_t MaxTempName = 4096;

}  // namespace

struct LiveTempName {
    wchar_t name[MaxTempName];
    volatile LONG used;
};

namespace {

LiveTempName slots[MaxLive];

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed, the
// console is closed, or the user logs off or the system shuts down. The
// temporary files were opened with FILE_SHARE_DELETE, so they can be deleted
// while the main thread still writes to them; they vanish when the process
// ends. Returning FALSE hands the event on, in the end to the system's
// handler, which ends the process as it would have without us. When Ctrl-C
// is ignored (a process started as ignoring it), the event never comes here.
BOOL WINAPI RemoveTempsAndGoOn(DWORD /*event*/) {
    for (LiveTempName& slot : slots)
        if (slot.used) DeleteFileW(slot.name);
    return FALSE;
}

void InstallHandlerOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(RemoveTempsAndGoOn, TRUE);
}

LiveTempName* TakeSlot(const std::wstring& name) {
    if (name.size() >= MaxTempName) return nullptr;
    for (LiveTempName& slot : slots) {
        if (slot.used) continue;
        std::wmemcpy(slot.name, name.c_str(), name.size() + 1);
        slot.used = 1;
        return &slot;
    }
    return nullptr;
}

std::string DirOf(const std::string& path) {
    std::string::size_type cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return fnsplit(path.c_str()).drive;  // "C:x.ent" lies in drive C's current folder
    return path.substr(0, cut + 1);
}

// The file that writing to `path` would reach: a symbolic link followed, as
// an open would follow it. A link whose target is missing is refused
// (ENOENT): Windows gives its target only to a privileged query.
bool ResolveLinks(const std::string& path, std::string* resolved, int* e) {
    if (KindOfPath(path.c_str(), false) != FileKind::Link) {
        *resolved = path;
        return true;
    }
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *e = ErrnoOf(GetLastError());
        return false;
    }
    wchar_t final[MaxTempName];
    DWORD n = GetFinalPathNameByHandleW(h, final, MaxTempName, VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= MaxTempName) {
        *e = ENAMETOOLONG;
        return false;
    }
    // "\\?\C:\..." and "\\?\UNC\server\..." back to the everyday forms.
    std::wstring name = final;
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\\\" + name.substr(8);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    *resolved = Narrow(name.c_str());
    return true;
}

// A name no other live process picks at the same moment: the process id
// and a counter, tried until one is free.
std::string TempName(const std::string& dir, unsigned attempt) {
    char tail[40];
    std::snprintf(tail, sizeof tail, ".enttools-%lx-%x", GetCurrentProcessId(), attempt);
    return dir + tail;
}

// Where the staging file of an in-place write goes when the target's own
// folder takes no new names.
std::string TempFolder() {
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    return n == 0 || n > MAX_PATH ? std::string(".\\") : Narrow(dir);
}

// The failures that say the folder takes no new names, as opposed to a
// disk or a name that is wrong.
bool Closed(int e) { return e == EACCES || e == EPERM || e == EROFS; }

// Writes `size` bytes whole to a handle.
bool WriteAll(HANDLE h, const char* bytes, DWORD size) {
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(h, bytes, size, &done, nullptr) || done == 0) return false;
        bytes += done;
        size -= done;
    }
    return true;
}

}  // namespace

ReplaceFile::~ReplaceFile() { Abandon(); }

bool ReplaceFile::Fail(int e) {
    Abandon();
    err = e;
    return false;
}

void ReplaceFile::Unlist() {
    if (live) live->used = 0;
    live = nullptr;
}

bool ReplaceFile::Open(const char* path, Options options) {
    Abandon();
    err = 0;
    how = options;
    int e = 0;
    if (how.mode == NewName) {
        // The name itself is replaced, whatever it held: nothing is followed
        // through it, and the new file has a new file's attributes.
        target = OsPath(path);
        const PathParts parts = fnsplit(target.c_str());
        if (!ReservedNameReason(parts.name + parts.ext).empty()) return Fail(EINVAL);
        const PathInfo there = LinkInfo(target.c_str());
        if (there.kind == PathKind::Folder) return Fail(EISDIR);
        if (there.kind == PathKind::None && there.error != ENOENT) return Fail(there.error);
        return MakeTemp(DirOf(target));
    }

    if (!ResolveLinks(OsPath(path), &target, &e)) return Fail(e);
    const PathParts parts = fnsplit(target.c_str());
    if (!ReservedNameReason(parts.name + parts.ext).empty()) return Fail(EINVAL);
    const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(EISDIR);
        if (attributes & FILE_ATTRIBUTE_DEVICE) return Fail(EINVAL);
        // The read-only attribute is what refuses an ordinary overwrite here.
        if (attributes & FILE_ATTRIBUTE_READONLY) return Fail(EACCES);
    } else if (DWORD le = GetLastError(); le != ERROR_FILE_NOT_FOUND) {
        return Fail(ErrnoOf(le));
    }
    if (how.mode == Edit && exists) {
        // A rename would give the name a new file and leave the other hard
        // links with the old one.
        HANDLE h = CreateFileW(WidePath(target).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        const bool linked = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
                            info.nNumberOfLinks > 1;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (linked) return OpenInPlace();
    }
    if (!MakeTemp(DirOf(target))) {
        if (how.mode == Edit && exists && Closed(err)) return OpenInPlace();
        return false;
    }
    return true;
}

bool ReplaceFile::MakeTemp(const std::string& dir) {
    InstallHandlerOnce();
    static unsigned counter = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned tries = 0; tries < 1000 && h == INVALID_HANDLE_VALUE; ++tries) {
        const std::string name = TempName(dir, counter++);
        // The slot is taken before the file exists, so that no moment passes
        // in which a Ctrl-C would leave the file behind.
        live = TakeSlot(WidePath(name));
        if (!live) return Fail(EMFILE);
        h = CreateFileW(live->name, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp = name;
            break;
        }
        const DWORD le = GetLastError();
        Unlist();
        if (le != ERROR_FILE_EXISTS && le != ERROR_ALREADY_EXISTS) return Fail(ErrnoOf(le));
    }
    if (h == INVALID_HANDLE_VALUE) return Fail(EEXIST);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
    if (fd < 0) {
        CloseHandle(h);
        return Fail(EMFILE);
    }
    stream = _fdopen(fd, "w+b");
    if (!stream) {
        const int e = errno;
        _close(fd);
        return Fail(e);
    }
    return true;
}

bool ReplaceFile::OpenInPlace() {
    // Whatever was begun for a rename goes.
    Abandon();
    HANDLE h = CreateFileW(WidePath(target).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(ErrnoOf(GetLastError()));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return Fail(EMFILE);
    }
    // The staging file goes beside the target where the folder takes new
    // names, so that it needs the room where the target has it. Windows has
    // no unnamed file: this one is deleted when its handle closes, and the
    // handler removes it on Ctrl-C meanwhile.
    if (!MakeTemp(DirOf(target)) && (!Closed(err) || !MakeTemp(TempFolder()))) {
        _close(fd);
        return false;
    }
    inplace = fd;
    err = 0;
    return true;
}

bool ReplaceFile::CommitInPlace() {
    int e = 0;
    if (std::ferror(stream) || std::fflush(stream) != 0) e = errno ? errno : EIO;
    const HANDLE to = reinterpret_cast<HANDLE>(_get_osfhandle(inplace));
    std::int64_t length = e == 0 ? TellFile(stream) : -1;
    if (e == 0 && length < 0) e = errno ? errno : EIO;
    // The room for a longer file is taken first: a full disk then leaves
    // the old bytes as they were.
    LARGE_INTEGER end;
    end.QuadPart = length;
    if (e == 0 && (!SetFilePointerEx(to, end, nullptr, FILE_BEGIN) || !SetEndOfFile(to)))
        e = ErrnoOf(GetLastError());
    LARGE_INTEGER start{};
    if (e == 0 && (!SeekFile(stream, 0, SEEK_SET) || !SetFilePointerEx(to, start, nullptr, FILE_BEGIN)))
        e = errno ? errno : EIO;
    static char block[1 << 16];
    while (e == 0) {
        const std::size_t n = std::fread(block, 1, sizeof block, stream);
        if (n == 0) {
            if (std::ferror(stream)) e = errno ? errno : EIO;
            break;
        }
        if (!WriteAll(to, block, static_cast<DWORD>(n))) e = ErrnoOf(GetLastError());
    }
    if (e == 0 && how.sync && !FlushFileBuffers(to)) e = ErrnoOf(GetLastError());
    if (_close(inplace) != 0 && e == 0) e = errno ? errno : EIO;
    inplace = -1;
    if (e != 0) return Fail(e);
    Abandon();
    return true;
}

bool ReplaceFile::Commit() {
    if (!stream) return Fail(EBADF);
    if (inplace >= 0) return CommitInPlace();
    int e = 0;
    // A write that failed earlier left its reason in errno (no space), and
    // the caller made no call since that would change it.
    if (std::ferror(stream) || std::fflush(stream) != 0)
        e = errno ? errno : EIO;
    else if (how.sync && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))))
        e = ErrnoOf(GetLastError());
    if (std::fclose(stream) != 0 && e == 0) e = errno ? errno : EIO;
    stream = nullptr;
    if (e == 0) {
        const std::wstring from = WidePath(temp), to = WidePath(target);
        const DWORD kept = GetFileAttributesW(to.c_str());
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | (how.sync ? MOVEFILE_WRITE_THROUGH : 0);
        if (how.mode == NewName) {
            // A new name takes a new file's attributes; a read-only file
            // there is replaced all the same.
            if (kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_READONLY))
                SetFileAttributesW(to.c_str(), kept & ~FILE_ATTRIBUTE_READONLY);
        } else if (kept != INVALID_FILE_ATTRIBUTES && !SetFileAttributesW(from.c_str(), kept)) {
            // The new file takes the old one's attributes before it takes
            // its place, as the POSIX side gives it the old permission bits;
            // a new file keeps what it got in its folder. (ReplaceFileW would
            // keep more, but Wine's leaves a file of its own behind when it
            // fails and fails on relative names.)
            e = ErrnoOf(GetLastError());
        }
        if (e == 0 && !MoveFileExW(from.c_str(), to.c_str(), flags)) {
            const DWORD le = GetLastError();
            // A file that some program holds open cannot be renamed over,
            // even with FILE_SHARE_DELETE; the archive or map being edited
            // is held open by this very program while it is rewritten. Its
            // bytes may still be written over, as editors do, now that the
            // new contents are whole.
            if (how.mode == Edit && kept != INVALID_FILE_ATTRIBUTES &&
                (le == ERROR_ACCESS_DENIED || le == ERROR_SHARING_VIOLATION))
                return CommitOver();
            e = ErrnoOf(le);
        }
    }
    if (e != 0) return Fail(e);
    temp.clear();
    Abandon();
    return true;
}

bool ReplaceFile::CommitOver() {
    HANDLE h = CreateFileW(WidePath(target).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(ErrnoOf(GetLastError()));
    inplace = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (inplace < 0) {
        CloseHandle(h);
        return Fail(EMFILE);
    }
    // The whole new contents, read back from the end, as CommitInPlace
    // takes them from the stream that wrote them.
    stream = OpenStream(temp.c_str(), "rb");
    if (!stream) return Fail(errno ? errno : EIO);
    if (!SeekFile(stream, 0, SEEK_END)) return Fail(errno ? errno : EIO);
    return CommitInPlace();
}

void ReplaceFile::Abandon() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (inplace >= 0) _close(inplace);
    inplace = -1;
    if (!temp.empty()) DeleteFileW(WidePath(temp).c_str());
    temp.clear();
    Unlist();
}
