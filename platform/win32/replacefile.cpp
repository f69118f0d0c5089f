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
// handler only reads live slots, so it never sees half a name.
constexpr int MaxLive = 8;
constexpr std::size_t MaxTempName = 4096;
wchar_t livename[MaxLive][MaxTempName];
volatile LONG live[MaxLive];

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed, the
// console is closed, or the user logs off or the system shuts down. The
// temporary files were opened with FILE_SHARE_DELETE, so they can be deleted
// while the main thread still writes to them; they vanish when the process
// ends. Returning FALSE hands the event on, in the end to the system's
// handler, which ends the process as it would have without us. When Ctrl-C
// is ignored (a process started as ignoring it), the event never comes here.
BOOL WINAPI RemoveTempsAndGoOn(DWORD /*event*/) {
    for (int i = 0; i < MaxLive; ++i)
        if (live[i]) DeleteFileW(livename[i]);
    return FALSE;
}

void InstallHandlerOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(RemoveTempsAndGoOn, TRUE);
}

int TakeSlot(const std::wstring& name) {
    if (name.size() >= MaxTempName) return -1;
    for (int i = 0; i < MaxLive; ++i) {
        if (live[i]) continue;
        std::wmemcpy(livename[i], name.c_str(), name.size() + 1);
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

    const PathParts parts = fnsplit(target.c_str());
    if (!ReservedNameReason(parts.name + parts.ext).empty()) return Fail(EINVAL);
    const DWORD attributes = GetFileAttributesW(WidePath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(EISDIR);
        if (attributes & FILE_ATTRIBUTE_DEVICE) return Fail(EINVAL);
        // The read-only attribute is what refuses an ordinary overwrite here.
        if (attributes & FILE_ATTRIBUTE_READONLY) return Fail(EACCES);
    } else if (DWORD le = GetLastError(); le != ERROR_FILE_NOT_FOUND) {
        return Fail(ErrnoOf(le));
    }

    InstallHandlerOnce();
    static unsigned counter = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned tries = 0; tries < 1000 && h == INVALID_HANDLE_VALUE; ++tries) {
        const std::string name = TempName(DirOf(target), counter++);
        // The slot is taken before the file exists, so that no moment passes
        // in which a Ctrl-C would leave the file behind.
        slot = TakeSlot(WidePath(name));
        if (slot < 0) return Fail(ENAMETOOLONG);
        h = CreateFileW(livename[slot], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp = name;
            break;
        }
        const DWORD le = GetLastError();
        FreeSlot(slot);
        if (le != ERROR_FILE_EXISTS && le != ERROR_ALREADY_EXISTS) return Fail(ErrnoOf(le));
    }
    if (h == INVALID_HANDLE_VALUE) return Fail(EEXIST);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return Fail(EMFILE);
    }
    stream = _fdopen(fd, "wb");
    if (!stream) {
        e = errno;
        _close(fd);
        return Fail(e);
    }
    return true;
}

bool ReplaceFile::Commit() {
    if (!stream) return Fail(EBADF);
    int e = 0;
    // A write that failed earlier left its reason in errno (no space), and
    // the caller made no call since that would change it.
    if (std::ferror(stream) || std::fflush(stream) != 0) e = errno ? errno : EIO;
    if (std::fclose(stream) != 0 && e == 0) e = errno ? errno : EIO;
    stream = nullptr;
    if (e == 0) {
        const std::wstring from = WidePath(temp), to = WidePath(target);
        // The new file takes the old one's attributes before it takes its
        // place, as the POSIX side gives it the old permission bits; a new
        // file keeps what it got in its folder. (ReplaceFileW would keep
        // more, but Wine's leaves a file of its own behind when it fails and
        // fails on relative names.)
        const DWORD kept = GetFileAttributesW(to.c_str());
        if (kept != INVALID_FILE_ATTRIBUTES && !SetFileAttributesW(from.c_str(), kept))
            e = ErrnoOf(GetLastError());
        else if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            e = ErrnoOf(GetLastError());
    }
    if (e != 0) return Fail(e);
    temp.clear();
    FreeSlot(slot);
    return true;
}

void ReplaceFile::Abandon() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (!temp.empty()) DeleteFileW(WidePath(temp).c_str());
    temp.clear();
    FreeSlot(slot);
}
