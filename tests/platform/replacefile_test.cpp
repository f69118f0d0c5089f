#include "replacefile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef ReplaceFile  // the class, not the Windows call
#else
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "osfiles.h"
#include "testutil.h"

namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

#ifndef _WIN32
unsigned ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

#endif

bool Write(const std::string& path, const std::string& bytes, int* err = nullptr,
           ReplaceFile::Options how = {}) {
    ReplaceFile out;
    bool ok = out.Open(path.c_str(), how);
    if (ok) {
        // A short write must be caught by Commit, which sees the stream's error.
        std::fwrite(bytes.data(), 1, bytes.size(), out.file());
        ok = out.Commit();
    }
    if (err) *err = out.error();
    return ok;
}

#ifndef _WIN32
// Runs `body` in a child process and returns how the child ended: its exit
// status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReplaceFile, NewFileGetsTheModeOfAnOrdinaryCreate) {
    TempDir dir;
    mode_t old = umask(027);
    bool ok = Write(dir / "new.ent", "text");
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ("text", ReadFile(dir / "new.ent"));
    EXPECT_EQ(0640u, ModeOf(dir / "new.ent"));
    EXPECT_EQ(std::vector<std::string>{"new.ent"}, ListDir(dir.path()));
}

TEST(ReplaceFile, ExistingFileKeepsItsPermissionBits) {
    for (unsigned mode : {0604u, 0751u}) {  // 0751: the others may run it and not read it
        TempDir dir;
        WriteFile(dir / "old.ent", "old contents, longer than the new");
        ASSERT_EQ(0, chmod((dir / "old.ent").c_str(), mode));
        ASSERT_TRUE(Write(dir / "old.ent", "new"));
        EXPECT_EQ("new", ReadFile(dir / "old.ent"));
        EXPECT_EQ(mode, ModeOf(dir / "old.ent"));
    }
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st;
}

// Run as root, the new file would belong to root: it is given the old
// one's owner and group, and then its mode, since a change of owner clears
// the set-user-id bit.
TEST(ReplaceFile, RootKeepsTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    for (ReplaceFile::Mode mode : {ReplaceFile::Rename, ReplaceFile::Edit}) {
        TempDir dir;
        WriteFile(dir / "e.ent", "old");
        ASSERT_EQ(0, chown((dir / "e.ent").c_str(), 1234, 5678));
        ASSERT_EQ(0, chmod((dir / "e.ent").c_str(), 04751));
        ASSERT_TRUE(Write(dir / "e.ent", "new", nullptr, {.mode = mode}));
        const struct stat st = StatOf(dir / "e.ent");
        EXPECT_EQ(1234u, st.st_uid) << mode;
        EXPECT_EQ(5678u, st.st_gid) << mode;
        EXPECT_EQ(04751u, st.st_mode & 07777) << mode;
        EXPECT_EQ("new", ReadFile(dir / "e.ent"));
    }
}

// Many writers at once, each with its temporary file.
TEST(ReplaceFile, AnyNumberOpenAtOnce) {
    TempDir dir;
    std::vector<std::unique_ptr<ReplaceFile>> out;
    for (int i = 0; i < 40; ++i) {
        out.push_back(std::make_unique<ReplaceFile>());
        ASSERT_TRUE(out.back()->Open((dir / (std::to_string(i) + ".ent")).c_str()))
            << i << ": " << std::strerror(out.back()->error());
        std::fputs(std::to_string(i).c_str(), out.back()->file());
    }
    for (auto& o : out) ASSERT_TRUE(o->Commit());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::to_string(i), ReadFile(dir / (std::to_string(i) + ".ent")));
    EXPECT_EQ(40u, ListDir(dir.path()).size());
}

// A file the user edits stays the same file: where a rename would break
// its hard links it is written in place, longer or shorter than it was,
// and every link sees the new text. The plain way renames, and the other
// link keeps the old file.
TEST(ReplaceFile, EditedFileWithLinksIsWrittenInPlace) {
    struct Case {
        ReplaceFile::Mode mode;
        bool sync;
        std::string text;
        bool inplace;
    };
    const Case cases[] = {
        {ReplaceFile::Edit, false, "a new text longer than the old one", true},
        {ReplaceFile::Edit, true, "short", true},
        {ReplaceFile::Rename, false, "renamed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        WriteFile(dir / "map.bsp", "the old text of the map");
        ASSERT_EQ(0, chmod((dir / "map.bsp").c_str(), 0640));
        ASSERT_EQ(0, link((dir / "map.bsp").c_str(), (dir / "other.bsp").c_str()));
        const ino_t inode = StatOf(dir / "map.bsp").st_ino;

        ReplaceFile out;
        ASSERT_TRUE(out.Open((dir / "map.bsp").c_str(), {.mode = c.mode, .sync = c.sync}));
        EXPECT_EQ(c.inplace, out.InPlace());
        std::fputs(c.text.c_str(), out.file());
        ASSERT_TRUE(out.Commit()) << std::strerror(out.error());

        EXPECT_EQ(c.text, ReadFile(dir / "map.bsp"));
        EXPECT_EQ(c.inplace ? c.text : "the old text of the map", ReadFile(dir / "other.bsp"));
        EXPECT_EQ(c.inplace, inode == StatOf(dir / "map.bsp").st_ino);
        EXPECT_EQ(0640u, ModeOf(dir / "map.bsp"));
        EXPECT_EQ((std::vector<std::string>{"map.bsp", "other.bsp"}), ListDir(dir.path()));
    }
}

// A file that may be written in a folder that may not: an ordinary
// overwrite succeeds, so an edit does too, in place, its new text staged
// in TMPDIR; the plain way has nowhere to put its temporary file. Checked
// as an ordinary user.
TEST(ReplaceFile, EditedFileInAClosedFolderIsWrittenInPlace) {
    TempDir dir, staging;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(staging.path().c_str(), 0777));
    ASSERT_EQ(0, mkdir((dir / "maps").c_str(), 0755));
    WriteFile(dir / "maps/e1m1.ent", "old");
    ASSERT_EQ(0, chmod((dir / "maps/e1m1.ent").c_str(), 0666));
    ASSERT_EQ(0, chmod((dir / "maps").c_str(), 0555));
    int status = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        setenv("TMPDIR", staging.path().c_str(), 1);
        int err = 0;
        if (Write(dir / "maps/e1m1.ent", "lost", &err)) return 1;
        if (err != EACCES) return 2;
        ReplaceFile out;
        if (!out.Open((dir / "maps/e1m1.ent").c_str(), {.mode = ReplaceFile::Edit})) return 3;
        if (!out.InPlace()) return 4;
        std::fputs("new text", out.file());
        if (!ListDir(staging.path()).empty()) return 5;  // staged without a name
        return out.Commit() ? 0 : 6;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ("new text", ReadFile(dir / "maps/e1m1.ent"));
    EXPECT_EQ(std::vector<std::string>{"e1m1.ent"}, ListDir(dir / "maps"));
}

// Root edits a file of another owner's group that the group may write:
// renaming would leave it to its writer, so it is written in place.
TEST(ReplaceFile, EditedFileWhoseOwnerCannotBeKeptIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another owner";
    TempDir dir;
    ASSERT_EQ(0, chown(dir.path().c_str(), 65534, 65534));
    WriteFile(dir / "e.ent", "old");
    ASSERT_EQ(0, chown((dir / "e.ent").c_str(), 0, 65534));
    ASSERT_EQ(0, chmod((dir / "e.ent").c_str(), 0664));
    int status = InChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 99;
        ReplaceFile out;
        if (!out.Open((dir / "e.ent").c_str(), {.mode = ReplaceFile::Edit})) return 1;
        std::fputs("new", out.file());
        return out.InPlace() && out.Commit() ? 0 : 2;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ("new", ReadFile(dir / "e.ent"));
    EXPECT_EQ(0u, StatOf(dir / "e.ent").st_uid);
}

// A new name under an output folder is replaced whatever it held, and
// nothing is written through it.
TEST(ReplaceFile, NewNameReplacesTheNameItself) {
    TempDir dir, outside;
    WriteFile(outside / "victim", "keep");
    ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0777));
    ASSERT_EQ(0, symlink((outside / "victim").c_str(), (dir / "out/link.lmp").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir / "out/dangling.lmp").c_str()));
    WriteFile(dir / "out/linked.lmp", "old");
    ASSERT_EQ(0, link((dir / "out/linked.lmp").c_str(), (dir / "kept.lmp").c_str()));
    WriteFile(dir / "out/readonly.lmp", "old");
    ASSERT_EQ(0, chmod((dir / "out/readonly.lmp").c_str(), 0444));
    ASSERT_EQ(0, mkdir((dir / "out/folder.lmp").c_str(), 0777));
    mode_t mask = umask(022);
    for (const char* name : {"link.lmp", "dangling.lmp", "linked.lmp", "readonly.lmp", "new.lmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / "out/" + name;
        ASSERT_TRUE(Write(path, name, nullptr, {.mode = ReplaceFile::NewName}));
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(1u, st.st_nlink);
        EXPECT_EQ(0644u, st.st_mode & 07777);
        EXPECT_EQ(name, ReadFile(path));
    }
    int err = 0;
    EXPECT_FALSE(Write(dir / "out/folder.lmp", "x", &err, {.mode = ReplaceFile::NewName}));
    EXPECT_EQ(EISDIR, err);
    umask(mask);
    EXPECT_EQ("keep", ReadFile(outside / "victim"));
    EXPECT_EQ("old", ReadFile(dir / "kept.lmp"));
    EXPECT_FALSE(testutil::FileExists(dir / "out/nowhere"));
    EXPECT_EQ((std::vector<std::string>{"dangling.lmp", "folder.lmp", "link.lmp", "linked.lmp",
                                        "new.lmp", "readonly.lmp"}),
              ListDir(dir / "out"));
}

#endif

TEST(ReplaceFile, BackslashesSeparateDirectories) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "maps"));
    ASSERT_TRUE(Write(dir.path() + "\\maps\\e1m1.ent", "x"));
    EXPECT_EQ("x", ReadFile(dir / "maps/e1m1.ent"));
}

#ifndef _WIN32

TEST(ReplaceFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "real").c_str(), 0777));
    WriteFile(dir / "real/e1m1.ent", "old");
    ASSERT_EQ(0, chmod((dir / "real/e1m1.ent").c_str(), 0600));
    // A relative link, and a link to that link.
    ASSERT_EQ(0, symlink("real/e1m1.ent", (dir / "first.ent").c_str()));
    ASSERT_EQ(0, symlink((dir / "first.ent").c_str(), (dir / "second.ent").c_str()));

    ASSERT_TRUE(Write(dir / "second.ent", "new"));
    struct stat st;
    ASSERT_EQ(0, lstat((dir / "second.ent").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, lstat((dir / "first.ent").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("new", ReadFile(dir / "real/e1m1.ent"));
    EXPECT_EQ(0600u, ModeOf(dir / "real/e1m1.ent"));
    // The temporary file was made beside the target, and is gone.
    EXPECT_EQ(std::vector<std::string>{"e1m1.ent"}, ListDir(dir / "real"));
}

TEST(ReplaceFile, DanglingLinkCreatesTheFileItNames) {
    TempDir dir;
    ASSERT_EQ(0, symlink("made.ent", (dir / "link.ent").c_str()));
    ASSERT_TRUE(Write(dir / "link.ent", "x"));
    EXPECT_EQ("x", ReadFile(dir / "made.ent"));
}

TEST(ReplaceFile, RefusalsLeaveTheTargetAlone) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "adir.ent").c_str(), 0777));
    ASSERT_EQ(0, symlink("loop.ent", (dir / "loop.ent").c_str()));
    struct Case {
        std::string path;
        int err;
    };
    const Case cases[] = {
        {dir / "adir.ent", EISDIR},
        {dir / "loop.ent", ELOOP},
        {dir / "missing/x.ent", ENOENT},
        {"/dev/null", EINVAL},
    };
    for (const Case& c : cases) {
        int err = 0;
        EXPECT_FALSE(Write(c.path, "x", &err)) << c.path;
        EXPECT_EQ(c.err, err) << c.path;
    }
    EXPECT_EQ((std::vector<std::string>{"adir.ent", "loop.ent"}), ListDir(dir.path()));
}

// Root may write any file, as a plain open would let it; the refusal is
// checked as an ordinary user.
TEST(ReplaceFile, WriteProtectedFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    WriteFile(dir / "ro.ent", "keep");
    ASSERT_EQ(0, chmod((dir / "ro.ent").c_str(), 0444));
    int status = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
        int err = 0;
        if (Write(dir / "ro.ent", "lost", &err)) return 1;
        return err == EACCES ? 0 : 2;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ("keep", ReadFile(dir / "ro.ent"));
    EXPECT_EQ(std::vector<std::string>{"ro.ent"}, ListDir(dir.path()));
}

TEST(ReplaceFile, FailedWriteLeavesTargetAndNoTemporaryFile) {
    for (bool linked : {false, true}) {  // renamed, or written in place
        TempDir dir;
        WriteFile(dir / "e.ent", "old");
        if (linked) {
            ASSERT_EQ(0, link((dir / "e.ent").c_str(), (dir / "f.ent").c_str()));
        }
        int status = InChild([&] {
            // Writes past 16 bytes fail with EFBIG instead of a signal.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{16, 16};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
            int err = 0;
            if (Write(dir / "e.ent", std::string(100000, 'x'), &err, {.mode = ReplaceFile::Edit}))
                return 1;
            return err == EFBIG ? 0 : 2;
        });
        EXPECT_EQ(0, status) << linked;
        EXPECT_EQ("old", ReadFile(dir / "e.ent"));
        EXPECT_EQ(linked ? 2u : 1u, ListDir(dir.path()).size());
    }
}

#endif

TEST(ReplaceFile, AbandonedOrDestroyedFileLeavesNothing) {
    TempDir dir;
    WriteFile(dir / "e.ent", "old");
    {
        ReplaceFile out;
        ASSERT_TRUE(out.Open((dir / "e.ent").c_str()));
        std::fputs("half", out.file());
        EXPECT_EQ(2u, ListDir(dir.path()).size());
        out.Abandon();
        EXPECT_EQ(nullptr, out.file());
        EXPECT_FALSE(out.Commit());
        ASSERT_TRUE(out.Open((dir / "e.ent").c_str()));
        std::fputs("half", out.file());
    }
    EXPECT_EQ("old", ReadFile(dir / "e.ent"));
    EXPECT_EQ(std::vector<std::string>{"e.ent"}, ListDir(dir.path()));
}

#ifndef _WIN32
TEST(ReplaceFile, SignalRemovesTheTemporaryFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        WriteFile(dir / "e.ent", "old");
        int status = InChild([&] {
            ReplaceFile a, b[12];
            if (!a.Open((dir / "e.ent").c_str())) return 99;
            for (int i = 0; i < 12; ++i)
                if (!b[i].Open((dir / ("f" + std::to_string(i) + ".ent")).c_str())) return 99;
            b[3].Abandon();  // taken off the list from its middle
            std::fputs("half", a.file());
            std::raise(sig);
            return 98;
        });
        EXPECT_EQ(128 + sig, status) << strsignal(sig);
        EXPECT_EQ(std::vector<std::string>{"e.ent"}, ListDir(dir.path())) << strsignal(sig);
        EXPECT_EQ("old", ReadFile(dir / "e.ent"));
    }
}

TEST(ReplaceFile, IgnoredSignalStaysIgnored) {
    TempDir dir;
    int status = InChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        ReplaceFile out;
        if (!out.Open((dir / "e.ent").c_str())) return 99;
        std::raise(SIGHUP);
        return out.Commit() ? 0 : 1;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ(std::vector<std::string>{"e.ent"}, ListDir(dir.path()));
}
#else
// Windows has no permission bits, users to switch to or symbolic links that
// Wine makes; its counterparts are the read-only attribute, the attributes
// the new file takes from the old one, and a file held open by another
// program.

TEST(ReplaceFile, ExistingFileKeepsItsAttributes) {
    TempDir dir;
    WriteFile(dir / "old.ent", "old contents, longer than the new");
    const std::wstring wide = std::filesystem::path(dir / "old.ent").wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(Write(dir / "old.ent", "new"));
    EXPECT_EQ("new", ReadFile(dir / "old.ent"));
    EXPECT_EQ(DWORD{FILE_ATTRIBUTE_HIDDEN}, GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(std::vector<std::string>{"old.ent"}, ListDir(dir.path()));
}

TEST(ReplaceFile, NonAsciiNameAndDriveLetter) {
    TempDir dir;
    const std::string name = "caf\xC3\xA9_\xC3\xB1.ent";
    ASSERT_TRUE(Write(dir / name, "x"));
    EXPECT_EQ("x", ReadFile(dir / name));
    // "C:name" is the name in the current folder of drive C.
    testutil::ScopedChdir in(dir.path());
    ASSERT_TRUE(Write(dir.path().substr(0, 2) + name, "y"));
    EXPECT_EQ("y", ReadFile(dir / name));
    EXPECT_EQ(std::vector<std::string>{name}, ListDir(dir.path()));
}

TEST(ReplaceFile, RefusalsLeaveTheTargetAlone) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "adir.ent"));
    struct Case {
        std::string path;
        int err;
    };
    const Case cases[] = {
        {dir / "adir.ent", EISDIR},
        {dir / "missing/x.ent", ENOENT},
        {"NUL", EINVAL},
        {dir / "con.ent", EINVAL},  // a device with any extension
    };
    for (const Case& c : cases) {
        int err = 0;
        EXPECT_FALSE(Write(c.path, "x", &err)) << c.path;
        EXPECT_EQ(c.err, err) << c.path;
    }
    EXPECT_EQ(std::vector<std::string>{"adir.ent"}, ListDir(dir.path()));
}

TEST(ReplaceFile, ReadOnlyFileIsRefused) {
    TempDir dir;
    WriteFile(dir / "ro.ent", "keep");
    const std::wstring wide = std::filesystem::path(dir / "ro.ent").wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    int err = 0;
    EXPECT_FALSE(Write(dir / "ro.ent", "lost", &err));
    EXPECT_EQ(EACCES, err);
    EXPECT_EQ("keep", ReadFile(dir / "ro.ent"));
    EXPECT_EQ(std::vector<std::string>{"ro.ent"}, ListDir(dir.path()));
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ReplaceFile, FileHeldOpenWithoutShareDeleteIsNotReplaced) {
    TempDir dir;
    WriteFile(dir / "e.ent", "old");
    // As an editor holds a file it has open: others may read and write it,
    // but not delete or rename it.
    HANDLE held = CreateFileW(std::filesystem::path(dir / "e.ent").wstring().c_str(),
                              GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    int err = 0;
    EXPECT_FALSE(Write(dir / "e.ent", "new", &err));
    CloseHandle(held);
    EXPECT_EQ(EACCES, err);
    EXPECT_EQ("old", ReadFile(dir / "e.ent"));
    EXPECT_EQ(std::vector<std::string>{"e.ent"}, ListDir(dir.path()));
}

// A map or archive being edited is held open by the editing program itself
// (it reads the old entries while it writes the new file), or by another
// one: Edit then writes over its bytes once the new contents are whole.
TEST(ReplaceFile, EditWritesOverAFileHeldOpen) {
    TempDir dir;
    for (const std::string text : {"a longer text than the old one", "new"}) {
        WriteFile(dir / "e.bsp", "old contents");
        HANDLE held = CreateFileW(std::filesystem::path(dir / "e.bsp").wstring().c_str(),
                                  GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        int err = 0;
        EXPECT_TRUE(Write(dir / "e.bsp", text, &err, {.mode = ReplaceFile::Edit})) << err;
        CloseHandle(held);
        EXPECT_EQ(text, ReadFile(dir / "e.bsp"));
        EXPECT_EQ(std::vector<std::string>{"e.bsp"}, ListDir(dir.path()));
    }
}

TEST(ReplaceFile, PosixOnlyCases) {
    GTEST_SKIP() << "Windows has no umask, permission bits, other users to run as, file size "
                    "limits or signals; symbolic links need a privilege there (and Wine makes "
                    "none). The counterparts above cover attributes, read-only files and files "
                    "held open; Ctrl-C is covered by bspgrab's test of an interrupted run.";
}
#endif

TEST(ReservedNameReason, WindowsKeepsDeviceNamesAndTrailingDots) {
    struct Case {
        const char* name;
        bool reserved;
    };
    const Case cases[] = {
        {"e1m1.bsp", false}, {"CON", true},       {"con.txt", true},  {"Nul", true},
        {"aux.tar.gz", true}, {"COM1", true},     {"lpt9.x", true},   {"COM0", false},
        {"console", false},  {"name.", true},     {"name ", true},    {"a:b", true},
        {"a?b", true},       {"a<b", true},       {"a|b", true},      {"a\"b", true},
        {".hidden", false},  {"caf\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        EXPECT_EQ(c.reserved, !ReservedNameReason(c.name).empty());
#else
        EXPECT_EQ("", ReservedNameReason(c.name));  // every name is a plain name on POSIX
#endif
    }
}

}  // namespace
