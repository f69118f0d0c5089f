/*
 * Tests the extractor's fatal-error, warning, log-file and string helpers. Each fatal path runs
 * through InChild, which forks, sends the child's standard output to a temporary file, and hands
 * back the exit status and that text, so a test can check the exact bytes and the status 5 of
 * ProgError. The log tests read the log file after the child has ended. The string tests run in
 * the test process and free each copy with QFree. Without fork, only a skip of the fatal-text test
 * remains.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>

#include "extractor.h"
#include "testutil.h"

namespace {

#ifndef _WIN32
// Runs `body` in a child process with standard output sent to a file, and
// returns the exit status and what was written.
template <typename Body>
testutil::RunResult InChild(Body body) {
    testutil::TempDir tmp;
    std::string out = tmp / "out";
    // Flushing before fork keeps text the parent has buffered from being written a second time by
    // the child into its file.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // Status 126 marks a failed redirect, so it cannot be mistaken for ProgError's 5 or a
        // normal 0.
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
        body();
        std::fflush(stdout);
        // _exit skips the atexit handlers and static destructors copied from the parent, and it
        // does not flush stdio, so the flush above is what puts the text in the file.
        _exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    testutil::RunResult r;
    // A child killed by a signal is reported as 128 plus the signal number, for example 139 for
    // signal 11.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = testutil::ReadFile(out);
    return r;
}

// Each call is a lambda without captures, so it converts to a plain function pointer.
struct Case {
    void (*call)();
    const char* text;
};

TEST(ProgError, ExactTextOnStandardOutputAndStatus5) {
    const Case cases[] = {
        {[] { ProgError("File not found (%s)", "maps\\e1m1.bsp"); },
         "\nProgram Error: *** File not found (maps\\e1m1.bsp) ***\n"},
        {[] { QStrDup(nullptr); }, "\nProgram Error: *** BUG: cannot duplicate NULL pointer ***\n"},
        {[] { QMemDup(nullptr, 4); }, "\nProgram Error: *** BUG: cannot duplicate NULL pointer ***\n"},
        {[] { QStrNDupHack(nullptr, 8); },
         "\nProgram Error: *** BUG: cannot convert a NULL string to an entry name ***\n"},
        {[] { QStrNDupHack("a", 0); },
         "\nProgram Error: *** BUG: entry size must be greater than 0 (0) ***\n"},
        {[] { QStrNDupHack("a", -3); },
         "\nProgram Error: *** BUG: entry size must be greater than 0 (-3) ***\n"},
        {[] { UNIXifyFilePath(nullptr); },
         "\nProgram Error: *** BUG: cannot convert a NULL pathname ***\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testutil::RunResult r = InChild(c.call);
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(c.text, r.out);
    }
}

TEST(ProgError, ExhaustedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator reports impossible sizes itself";
#endif
    const Case cases[] = {
        {[] { QMalloc(~0ul >> 1); },
         "\nProgram Error: *** out of memory (cannot allocate 9223372036854775807 far bytes) ***\n"},
        {[] { QFree(QRealloc(QMalloc(4), ~0ul >> 1)); },
         "\nProgram Error: *** out of memory (cannot reallocate 9223372036854775807 far bytes) ***\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testutil::RunResult r = InChild(c.call);
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(c.text, r.out);
    }
}

TEST(ProgError, ExitPointCanBeReplaced) {
    // The handler is a function pointer with no captures, so it can only reach a static variable.
    static int seen = -1;
    testutil::RunResult r = InChild([] {
        SetProgExit([](int status) {
            seen = status;
            std::printf("[handler %d]", seen);
            std::fflush(stdout);
            // Ending with 42 shows that the handler's exit wins over the default exit and that it
            // was passed status 5.
            _exit(42);
        });
        ProgError("x");
    });
    EXPECT_EQ(42, r.status);
    EXPECT_EQ("\nProgram Error: *** x ***\n[handler 5]", r.out);

    // A handler that returns does not let ProgError return.
    r = InChild([] {
        SetProgExit([](int) {});
        ProgError("y");
    });
    EXPECT_EQ(5, r.status);
}

TEST(Log, WrittenOnlyWhenDebugIsOne) {
    testutil::TempDir tmp;
    std::string log = tmp / "kam.log";
    testutil::RunResult r = InChild([&log] {
        // With debug still 0, OpenLogFile opens nothing, so w1 reaches standard output only.
        OpenLogFile(log.c_str());  // debug 0: nothing opened
        ProgWarning("w%d", 1);
        Config.debug = 1;
        OpenLogFile(log.c_str());
        LogMessage("plain %s\n", "line");
        ProgWarning("w%d", 2);
        ProgError("e%d", 3);
    });
    EXPECT_EQ(5, r.status);
    EXPECT_EQ("\nWarning: w1\n\nWarning: w2\n\nProgram Error: *** e3 ***\n", r.out);
    std::string text = testutil::ReadFile(log);
    // A timed line: the 24-character calendar text, then the message.
    ASSERT_GE(text.size(), 24u);
    // The 24 calendar characters plus the 26 of this line make 50, which is where the next substr
    // starts.
    EXPECT_EQ(": Starting KAM 0.3 RM-GFX\n", text.substr(24, 26));
    EXPECT_EQ("plain line\n\nWarning: *** w2 ***\n\nProgram Error: *** e3 ***\n", text.substr(50));
    // These two character positions check the shape of the calendar text without depending on the
    // actual time.
    EXPECT_EQ(' ', text[3]);    // "Sun Jul 14 10:20:30 1996"
    EXPECT_EQ(':', text[13]);

    // Closing writes the last line and appends to what was there.
    r = InChild([&log] {
        Config.debug = 1;
        OpenLogFile(log.c_str());
        CloseLogFile();
        LogMessage("after close\n");
    });
    EXPECT_EQ(0, r.status);
    std::string again = testutil::ReadFile(log);
    // The second run's log begins with the first run's text, so OpenLogFile appends to an existing
    // file.
    EXPECT_EQ(text, again.substr(0, text.size()));
    EXPECT_EQ(": The end!\n\n\n", again.substr(again.size() - 13));
}

TEST(Log, UnopenableLogWarnsAndRunsOn) {
    testutil::TempDir tmp;
    // The directories do not exist, so the open fails.
    std::string log = tmp / "no/such/dir/kam.log";
    testutil::RunResult r = InChild([&log] {
        Config.debug = 1;
        OpenLogFile(log.c_str());
        ProgWarning("on");
    });
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Warning: Could not open log file \"" + log + "\"\nWarning: on\n", r.out);
}

#else
TEST(ProgError, ExactTextOnStandardOutputAndStatus5) {
    GTEST_SKIP() << "runs each fatal error in a forked child, and Windows has no fork; the "
                    "programs' end-to-end tests check the fatal texts and status 5 there";
}
#endif

TEST(Strings, QStrNCpyPadsAndMayLeaveNoTerminator) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    QStrNCpy(buf, "ab", 5);
    // With n = 5, the copy pads with NUL up to n and leaves the bytes beyond n as they were.
    EXPECT_EQ(0, std::memcmp(buf, "ab\0\0\0xxx", 8));
    std::memset(buf, 'x', sizeof buf);
    // With n = 4, shorter than the source, four bytes are copied and no terminator is written.
    QStrNCpy(buf, "abcdefgh", 4);
    EXPECT_EQ(0, std::memcmp(buf, "abcdxxxx", 8));
    QStrNCpy(buf, "zz", 0);
    EXPECT_EQ(0, std::memcmp(buf, "abcdxxxx", 8));
}

TEST(Strings, QStrNDupHack) {
    struct HackCase {
        const char* path;
        int n;
        std::string name;
    };
    const HackCase cases[] = {
        {"maps/e1m1.bsp", 8, std::string("E1M1\0\0\0\0", 8)},
        {"maps/e1m1.bsp", 2, "E1"},
        {"textures/wall5.lmp", 8, std::string("WALL5\0\0\0", 8)},
        {"c:\\pics\\verylongname.pcx", 8, "VERYLONG"},
        {"Mixed_Case-1", 12, "MIXED_CASE-1"},
    };
    for (const HackCase& c : cases) {
        SCOPED_TRACE(c.path);
        char* r = QStrNDupHack(c.path, c.n);
        // Exactly n bytes are compared, so the NUL padding is checked too.
        EXPECT_EQ(c.name, std::string(r, static_cast<std::size_t>(c.n)));
        QFree(r);
    }
}

TEST(Strings, DuplicatesAreIndependentCopies) {
    char* s = QStrDup("light");
    EXPECT_STREQ("light", s);
    char* m = static_cast<char*>(QMemDup(s, 6));
    // Changing the source after the copy leaves m unchanged, so QMemDup made a separate copy.
    s[0] = 'n';
    EXPECT_STREQ("light", m);
    QFree(s);
    QFree(m);
}

}  // namespace
