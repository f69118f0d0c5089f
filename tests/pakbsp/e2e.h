// What the end-to-end tests of pakbsp share: a working folder inside a
// folder of its own, so that anything written outside it shows.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace pake2e {

class Sandbox {
public:
    Sandbox() { std::filesystem::create_directory(work()); }
    std::string work() const { return outer / "work"; }
    std::string outside() const { return outer.path(); }
    std::string operator/(const std::string& name) const { return work() + "/" + name; }
    // Runs pakbsp in the working folder; it must end by itself and leave
    // nothing beside the working folder.
    testutil::RunResult Run(const std::vector<std::string>& args) {
        testutil::RunResult r = testutil::Run(PAKBSP_EXE, args, work(), 60);
        EXPECT_LT(r.status, 128) << "ended by a signal";
        EXPECT_EQ(std::vector<std::string>{"work"}, testutil::ListDir(outer.path()));
        return r;
    }
#ifndef _WIN32
    // The same under a resource limit (RLIMIT_FSIZE: a full disk or a
    // file-size limit; RLIMIT_NOFILE: few descriptors). Its output comes
    // through pipes, which no file-size limit shortens.
    testutil::RunResult RunLimited(int resource, rlim_t limit, const std::vector<std::string>& args) {
        testutil::RunResult r = RunWithLimit(resource, limit, args);
        EXPECT_LT(r.status, 128) << "ended by a signal";
        EXPECT_EQ(std::vector<std::string>{"work"}, testutil::ListDir(outer.path()));
        return r;
    }
#endif
    std::vector<std::string> Files() const { return testutil::ListDir(work()); }

private:
#ifndef _WIN32
    testutil::RunResult RunWithLimit(int resource, rlim_t limit, const std::vector<std::string>& args) {
        int out[2], err[2];
        testutil::RunResult r;
        if (pipe(out) != 0 || pipe(err) != 0) return r;
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit lim = {limit, limit};
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv{const_cast<char*>(PAKBSP_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (chdir(work().c_str()) != 0 || setrlimit(resource, &lim) != 0) _exit(126);
            alarm(60);
            execv(PAKBSP_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        // Both pipes are read in turn; what pakbsp writes is far less than
        // a pipe holds, so neither side waits on the other.
        struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* into[2] = {&r.out, &r.err};
        for (int open = 2; open > 0;) {
            if (poll(fds, 2, -1) < 0) break;
            for (int k = 0; k < 2; ++k) {
                if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                const ssize_t n = read(fds[k].fd, buf, sizeof buf);
                if (n > 0) {
                    into[k]->append(buf, static_cast<std::size_t>(n));
                } else {
                    close(fds[k].fd);
                    fds[k].fd = -1;
                    --open;
                }
            }
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return r;
    }
#endif

    testutil::TempDir outer;
};

// A refusal: one line, "pakbsp: LINE", status 1 and nothing on standard output.
inline void ExpectOneError(const testutil::RunResult& r, const std::string& line) {
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: " + line + "\n", r.err);
    EXPECT_EQ("", r.out);
}

}  // namespace pake2e
