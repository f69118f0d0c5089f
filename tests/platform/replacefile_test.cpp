#include "replacefile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::ListDir;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

unsigned ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

bool Write(const std::string& path, const std::string& bytes, int* err = nullptr) {
    ReplaceFile out;
    bool ok = out.Open(path.c_str());
    if (ok) {
        // A short write must be caught by Commit, which sees the stream's error.
        std::fwrite(bytes.data(), 1, bytes.size(), out.file());
        ok = out.Commit();
    }
    if (err) *err = out.error();
    return ok;
}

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
    TempDir dir;
    WriteFile(dir / "old.ent", "old contents, longer than the new");
    ASSERT_EQ(0, chmod((dir / "old.ent").c_str(), 0604));
    ASSERT_TRUE(Write(dir / "old.ent", "new"));
    EXPECT_EQ("new", ReadFile(dir / "old.ent"));
    EXPECT_EQ(0604u, ModeOf(dir / "old.ent"));
}

TEST(ReplaceFile, BackslashesSeparateDirectories) {
    TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "maps").c_str(), 0777));
    ASSERT_TRUE(Write(dir.path() + "\\maps\\e1m1.ent", "x"));
    EXPECT_EQ("x", ReadFile(dir / "maps/e1m1.ent"));
}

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
    TempDir dir;
    WriteFile(dir / "e.ent", "old");
    int status = InChild([&] {
        // Writes past 16 bytes fail with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{16, 16};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
        int err = 0;
        if (Write(dir / "e.ent", std::string(100000, 'x'), &err)) return 1;
        return err == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ("old", ReadFile(dir / "e.ent"));
    EXPECT_EQ(std::vector<std::string>{"e.ent"}, ListDir(dir.path()));
}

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

TEST(ReplaceFile, SignalRemovesTheTemporaryFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        WriteFile(dir / "e.ent", "old");
        int status = InChild([&] {
            ReplaceFile a, b;
            if (!a.Open((dir / "e.ent").c_str()) || !b.Open((dir / "f.ent").c_str())) return 99;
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

}  // namespace
