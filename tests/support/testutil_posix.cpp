// The helpers that ask the system itself: POSIX.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "testutil.h"

namespace fs = std::filesystem;

namespace testutil {

// mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy. It
// creates the folder accessible only to its owner, and a failure aborts.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "enttools-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    dir = buf.data();
}

bool FileExists(const std::string& path) {
    struct stat st;
    // lstat rather than stat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void LinkFile(const std::string& target, const std::string& link) {
    fs::create_symlink(target, link);
}

std::size_t OpenFds() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

namespace {

// The child opens all three files and enters cwd before exec: a failure there exits 126, and a
// failed exec exits 127. In merged mode, descriptor 2 duplicates the same open file as 1, so both
// share one file position and the text keeps its order. Both files are read after the child is
// reaped and before capture removes them.
RunResult RunCapturing(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& cwd, int timeout_s, bool merged) {
    TempDir capture;
    std::string outp = capture / "stdout", errp = capture / "stderr";
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        alarm(static_cast<unsigned>(timeout_s));  // survives exec: a hang ends as SIGALRM
        dup2(in, 0);
        dup2(out, 1);
        dup2(merged ? out : err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    // Retries until wait4 succeeds, so an interrupted wait does not lose the child's status.
    while (wait4(pid, &wstatus, 0, &usage) < 0) {
    }
    RunResult r;
    r.maxrss_kb = usage.ru_maxrss;
    // A child ended by the timeout's SIGALRM (14) reports 142.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = ReadFile(outp);
    r.err = ReadFile(errp);
    return r;
}

}  // namespace

RunResult Run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
              int timeout_s) {
    return RunCapturing(exe, args, cwd, timeout_s, false);
}

RunResult RunMerged(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& cwd, int timeout_s) {
    return RunCapturing(exe, args, cwd, timeout_s, true);
}

RunResult RunWithFailingOutput(const std::string& exe, const std::vector<std::string>& args,
                               const std::string& cwd) {
    // sh -c takes exe as $0 and the arguments as "$@", so each stays one word. exec replaces the
    // shell, so the status is the program's own, with descriptor 1 on /dev/full.
    std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" >/dev/full", exe};
    sh.insert(sh.end(), args.begin(), args.end());
    return Run("/bin/sh", sh, cwd);
}

bool IsFailedOutputLine(const std::string& err, const std::string& prefix) {
    return err == prefix + std::strerror(ENOSPC) + "\n";
}

}  // namespace testutil
