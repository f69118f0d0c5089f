// Bad input of every kind, run through the real programs: each ends with its
// documented status and message, never by a signal or a hang, writes nothing
// outside its working directory, and keeps its memory to the longest line,
// the block it holds and the distinct names.
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Bytes;
using testutil::RunResult;

const std::string kBanner =
    "Entity Extractor by the enttools developers\n"
    "  Code almost entirely based on the library author's KAM\n";
const std::string kText = "{\n\"classname\" \"light\"\n\"style\" \"1\"\n}\n";
const std::string kUsage =
    "usage:  mapkv [-f <filespec>] [classname]\n"
    "  reads entity lists extracted from .bsp's"
    "  no classname means all entities\n"
    "  no filespec reads *.ent files in current directory\n"
    "  add `> [filename' to direct useful output to file\n";

const char* const kReaders[] = {KVCENSUS_EXE, KEYCENSUS_EXE, KVHUNT_EXE};

// A working directory inside a directory of its own, so that anything a
// program writes outside its working directory shows.
class Sandbox {
public:
    Sandbox() { std::filesystem::create_directory(work()); }
    std::string work() const { return outer / "work"; }
    std::string outside() const { return outer.path(); }
    std::string operator/(const std::string& name) const { return work() + "/" + name; }
    RunResult Run(const std::string& exe, const std::vector<std::string>& args) {
        RunResult r = testutil::Run(exe, args, work(), 60);
        EXPECT_LT(r.status, 128) << "ended by a signal";
        EXPECT_EQ(std::vector<std::string>{"work"}, testutil::ListDir(outer.path()));
        return r;
    }

private:
    testutil::TempDir outer;
};

std::string ReaderArgsHeader(const std::string& exe) {
    return exe == KVHUNT_EXE ? "results of search for:\nlight:\n\n" : "";
}
std::vector<std::string> ReaderArgs(const std::string& exe) {
    if (exe == KVHUNT_EXE) return {"light"};
    return {};
}

// ------------------------------------------------------------------ bspgrab

// Every prefix of a good archive or map: a fatal end with one of the known
// messages, a walk that says a map was not written, or a finished walk; and
// every .ent either untouched or whole.
void EveryTruncation(const std::string& name, const std::string& bytes,
                     const std::vector<std::string>& ents) {
    const char* fatal[] = {"File not found", "PACK header too short", "File is not a",
                           "ReadBytes failed in PACKEntryIterator::More"};
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        Sandbox box;
        testutil::WriteFile(box / name, bytes.substr(0, n));
        for (const std::string& e : ents) testutil::WriteFile(box / e, "keep");
        RunResult r = box.Run(BSPGRAB_EXE, {name});
        ASSERT_TRUE(r.status == 0 || r.status == 1 || r.status == 5) << r.out;
        if (r.status == 1) {
            EXPECT_NE(std::string::npos, r.out.find("   entities not written\n"));
        }
        if (r.status == 5) {
            bool known = false;
            for (const char* f : fatal)
                known = known || r.out.find("\nProgram Error: *** " + std::string(f)) != std::string::npos;
            EXPECT_TRUE(known) << r.out;
        }
        for (const std::string& e : ents) {
            std::string got = testutil::ReadFile(box / e);
            EXPECT_TRUE(got == "keep" || got == kText) << e << ": " << got;
        }
    }
}

TEST(HostileBspgrab, PackTruncatedAtEveryByte) {
    EveryTruncation("x.pak",
                    testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kText)},
                                    {"maps/b.bsp", testutil::Ibsp(kText)}}),
                    {"a.ent", "b.ent"});
}

TEST(HostileBspgrab, MapsTruncatedAtEveryByte) {
    EveryTruncation("a.bsp", testutil::Bsp29(kText), {"a.ent"});
    EveryTruncation("a.bsp", testutil::Ibsp(kText), {"a.ent"});
}

TEST(HostileBspgrab, OffsetsAndSizesPastTheEnd) {
    const std::string map = testutil::Bsp29(kText);
    auto pak = [&](std::uint32_t dirofs, std::uint32_t dirlen, std::uint32_t entofs) {
        return Bytes().Raw("PACK").U32(dirofs).U32(dirlen).Raw(map)
            .Name("maps/a.bsp", 56).U32(entofs).U32(static_cast<std::uint32_t>(map.size())).b;
    };
    const std::uint32_t dir = static_cast<std::uint32_t>(12 + map.size());
    const std::string extracting = "\n  Extracting entities from:  x.pak\n";
    const std::string writing = "   writing to: a.ent\n";
    const std::string lost = "\nProgram Error: *** ReadBytes failed in PACKEntryIterator::More (bspgrab) ***\n";
    auto lump = [&](std::uint32_t ofs, std::uint32_t len) {
        std::string m = map;
        m.replace(4, 8, Bytes().U32(ofs).U32(len).b);
        return Bytes().Raw("PACK").U32(dir).U32(64).Raw(m)
            .Name("maps/a.bsp", 56).U32(12).U32(static_cast<std::uint32_t>(m.size())).b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string out;
        bool written;
    };
    const Case cases[] = {
        {"directory offset near 2^32", pak(0xFFFFFFF0, 64, 12), 5, extracting + lost, false},
        {"directory size 0xFFFFFFFF", pak(dir, 0xFFFFFFFF, 12), 5, extracting + writing + lost, true},
        {"entry offset near 2^32", pak(dir, 64, 0xFFFFFFFF), 0,
         extracting + "   writing to: a.ent  urrk, not BSP \n", false},
        {"lump offset near 2^32", lump(0xFFFFFFFF, 2), 1,
         extracting + writing + "   entities not written\n", false},
        {"lump size 0xFFFFFFFF", lump(4 + 15 * 8, 0xFFFFFFFF), 1,
         extracting + writing + "   entities not written\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        testutil::WriteFile(box / "x.pak", c.bytes);
        RunResult r = box.Run(BSPGRAB_EXE, {"x.pak"});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(kBanner + c.out, r.out);
        EXPECT_EQ(c.written, testutil::FileExists(box / "a.ent"));
    }
}

TEST(HostileBspgrab, LumpWithoutItsFinalNulLosesItsLastByteOnly) {
    // The last byte of the lump is taken to be the terminator, whatever it is.
    Sandbox box;
    std::string map = testutil::Bsp29("ab");
    map.pop_back();  // drop the NUL, and claim one byte less
    map.replace(8, 4, Bytes().U32(2).b);
    testutil::WriteFile(box / "a.bsp", map);
    EXPECT_EQ(0, box.Run(BSPGRAB_EXE, {"a.bsp"}).status);
    EXPECT_EQ("a", testutil::ReadFile(box / "a.ent"));
}

// ------------------------------------------------------------ every program

TEST(Hostile, ZeroLengthFiles) {
    Sandbox box;
    testutil::WriteFile(box / "e.bsp", "");
    testutil::WriteFile(box / "e.ent", "");
    RunResult r = box.Run(BSPGRAB_EXE, {"e.bsp"});
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(kBanner + "\n  Extracting entities from:  e.bsp\n\nProgram Error: *** File not found (e.bsp) ***\n",
              r.out);
    for (const char* exe : kReaders) {
        SCOPED_TRACE(exe);
        r = box.Run(exe, ReaderArgs(exe));
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(ReaderArgsHeader(exe), r.out);
    }
}

TEST(Hostile, DirectoriesAndSymlinksNamedLikeThePattern) {
    Sandbox box;
    testutil::WriteFile(box / "real.ent", kText);
    std::filesystem::create_directory(box / "dir.ent");
    std::filesystem::create_directory(box / "dir.bsp");
#ifdef _WIN32
    // No symbolic links here: a second ordinary file, and a hidden one that
    // the search passes over as it passes over what leads nowhere.
    testutil::WriteFile(box / "link.ent", kText);
    testutil::WriteFile(box / "hidden.ent", kText);
    ASSERT_TRUE(SetFileAttributesW(std::filesystem::path(box / "hidden.ent").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN));
#else
    ASSERT_EQ(0, symlink("real.ent", (box / "link.ent").c_str()));
    ASSERT_EQ(0, symlink("dir.ent", (box / "dirlink.ent").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (box / "dangling.ent").c_str()));
#endif
    RunResult r = box.Run(BSPGRAB_EXE, {"*.bsp"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner, r.out);
    EXPECT_EQ("bspgrab: *.bsp: no file matches\n", r.err);
    r = box.Run(KEYCENSUS_EXE, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("reading: link.ent\nreading: real.ent\n", r.err);
    EXPECT_EQ("light: 2\n     style\n", r.out);

    Sandbox empty;
    std::filesystem::create_directory(empty / "only.ent");
    r = empty.Run(KVCENSUS_EXE, {});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("No entity files found\n" + kUsage, r.err);
}

TEST(Hostile, UnusualFileNames) {
    Sandbox box;
#ifdef _WIN32
    // Windows names are UTF-16: no stray bytes of another code page, no
    // quotes, and a backslash is a separator before the file exists.
    for (const char* n : {"my map.ent", "\xC3\xA9t\xC3\xA9.ent", "-f.ent"})
        testutil::WriteFile(box / n, kText);
    RunResult r = box.Run(KEYCENSUS_EXE, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("reading: -f.ent\nreading: my map.ent\nreading: \xC3\xA9t\xC3\xA9.ent\n", r.err);
    EXPECT_EQ("light: 3\n     style\n", r.out);
#else
    const std::vector<std::string> good = {"my map.ent", "q\"uote.ent", "\xC3\xA9t\xE9.ent", "-f.ent"};
    for (const std::string& n : good) testutil::WriteFile(box / n, kText);
    testutil::WriteFile(box / "back\\slash.ent", kText);
    RunResult r = box.Run(KEYCENSUS_EXE, {});
    EXPECT_EQ(1, r.status);
    // A backslash separates directories, so that name names a file in a
    // directory "back" that does not exist: a file not read, and the run
    // fails once its report is written.
    EXPECT_EQ("reading: -f.ent\nreading: back\\slash.ent\nBad file: back\\slash.ent\n"
              "reading: my map.ent\nreading: q\"uote.ent\nreading: \xC3\xA9t\xE9.ent\n",
              r.err);
    EXPECT_EQ("light: 4\n     style\n", r.out);
#endif

    testutil::WriteFile(box / "my map.bsp", testutil::Bsp29(kText));
    r = box.Run(BSPGRAB_EXE, {"my map.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kText, testutil::ReadFile(box / "my map.ent"));
}

TEST(Hostile, RandomBytes) {
    Sandbox box;
    std::mt19937 rng(2026);
    for (int f = 0; f < 16; ++f) {
        std::string bytes(4096, '\0');
        // Mostly text-like bytes, so that quotes and braces meet often.
        const char alphabet[] = "{}\"\"\n\n\r\x1a \t\\ab\xff\0classnamespawnflags0123456789-";
        for (char& c : bytes) c = rng() % 4 ? alphabet[rng() % (sizeof alphabet - 1)] : char(rng());
        // Built by appending: GCC 12 reports a false overlap for "r" + temporary.
        std::string name = "r";
        name += std::to_string(f);
        name += ".ent";
        testutil::WriteFile(box / name, bytes);
    }
    for (const char* exe : kReaders) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(0, box.Run(exe, ReaderArgs(exe)).status);
    }
    EXPECT_EQ(0, box.Run(KVCENSUS_EXE, {"spawnflags", "", "classname"}).status);
    EXPECT_EQ(0, box.Run(KVHUNT_EXE, {"", ""}).status);
}

TEST(Hostile, MemoryFollowsTheLongestLineAndTheBlock) {
    Sandbox small, big, braces, wide;
    testutil::WriteFile(small / "a.ent", kText);
    // One line of 10 MB without a line end, inside a block.
    testutil::WriteFile(big / "a.ent", "{\n\"classname\" \"light\"\n\"k\" \"" + std::string(10 << 20, 'v'));
    // A million block openers, one block that never closes.
    std::string opens;
    for (int i = 0; i < 1000000; ++i) opens += "{\n";
    testutil::WriteFile(braces / "a.ent", opens);
    // One block of 100,000 fields.
    std::string fields = "{\n\"classname\" \"light\"\n";
    for (int i = 0; i < 100000; ++i) fields += "\"key" + std::to_string(i % 1000) + "\" \"v\"\n";
    testutil::WriteFile(wide / "a.ent", fields + "}\n");

    for (const char* exe : kReaders) {
        SCOPED_TRACE(exe);
        long base = small.Run(exe, ReaderArgs(exe)).maxrss_kb;
        RunResult r = big.Run(exe, ReaderArgs(exe));
        EXPECT_EQ(0, r.status);
        EXPECT_LT(r.maxrss_kb - base, 64 * 1024) << "a 10 MB line";
        r = braces.Run(exe, ReaderArgs(exe));
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(ReaderArgsHeader(exe), r.out);
        EXPECT_LT(r.maxrss_kb - base, 128 * 1024) << "a million lines in one block";
        r = wide.Run(exe, ReaderArgs(exe));
        EXPECT_EQ(0, r.status);
    }
    // Each of the 1000 keys occurs 100 times in the one light, more often
    // than there are lights, so none is listed.
    RunResult r = wide.Run(KEYCENSUS_EXE, {});
    EXPECT_EQ("light: 1\n", r.out);
    r = wide.Run(KVHUNT_EXE, {"light", "key999"});
    const std::string head = "results of search for:\nlight:\n     key999\n\n>> a.ent<<\n ***** \n";
    ASSERT_EQ(0u, r.out.find(head));
    EXPECT_EQ(100000, std::count(r.out.begin() + static_cast<long>(head.size()), r.out.end(), '\n'));
}

#ifdef _WIN32
// What cannot be read on Windows: a file another program holds open without
// letting others read it.
class Unreadable {
public:
    explicit Unreadable(const std::string& path)
        : h(CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ, 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Unreadable() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool held() const { return h != INVALID_HANDLE_VALUE; }

private:
    HANDLE h;
};
#define MAKE_UNREADABLE(name, path) \
    Unreadable name(path);          \
    ASSERT_TRUE(name.held())
#else
#define MAKE_UNREADABLE(name, path) ASSERT_EQ(0, chmod((path).c_str(), 0))
#endif

// A matched file that cannot be read is reported, the report is written
// without it, and the run fails: the report lacks what the user asked for.
// Root reads every file, so where the tests run as root the programs run as
// an ordinary user; on Windows the files are held open by the test instead.
TEST(Hostile, UnreadableFile) {
    Sandbox box;
    testutil::WriteFile(box / "a.ent", kText);
    testutil::WriteFile(box / "b.ent", kText);
    MAKE_UNREADABLE(held_a, box / "a.ent");
    testutil::WriteFile(box / "m.bsp", testutil::Bsp29(kText));
    MAKE_UNREADABLE(held_m, box / "m.bsp");
    auto run = [&](const std::string& exe, std::vector<std::string> args) {
#ifndef _WIN32
        if (geteuid() == 0) {
            for (const std::string& d : {box.outside(), box.work()}) chmod(d.c_str(), 0755);
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
            return testutil::Run("/usr/bin/setpriv", args, box.work());
        }
#endif
        return box.Run(exe, args);
    };
    struct Case {
        const char* exe;
        std::vector<std::string> args;
        std::string out, err;
    };
    const std::string lost = "Bad file: a.ent\n";
    const Case cases[] = {
        {KVCENSUS_EXE, {"style"}, "light\n     style  1\n",
         "reading: a.ent\n" + lost + "reading: b.ent\n"},
        {KEYCENSUS_EXE, {}, "light: 1\n     style\n",
         "reading: a.ent\n" + lost + "reading: b.ent\n"},
        {KVHUNT_EXE, {"light"},
         "results of search for:\nlight:\n\n>> b.ent<<\n ***** \n   \"style\" \"1\"\n",
         "reading a.ent\n" + lost + "reading b.ent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        RunResult r = run(c.exe, c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    RunResult r = run(BSPGRAB_EXE, {"m.bsp"});
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(kBanner + "\n  Extracting entities from:  m.bsp\n\nProgram Error: *** File not found (m.bsp) ***\n",
              r.out);
}

// The same for a file of a name list that cannot be opened, and for a list
// that cannot: both named by the design's line.
TEST(Hostile, NameListWithAMissingFile) {
    Sandbox box;
    testutil::WriteFile(box / "b.ent", kText);
    testutil::WriteFile(box / "@l.ent", "");  // matched: its list is l.ent
    testutil::WriteFile(box / "l.ent", "b.ent gone.ent\n");
    testutil::WriteFile(box / "@nolist.ent", "");
    RunResult r = box.Run(KEYCENSUS_EXE, {"-f", "@*.ent"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("b.ent\nlight: 1\n     style\n", r.out);
    EXPECT_EQ("reading: @l.ent\nBad file: gone.ent\nreading: @nolist.ent\nBad file: nolist.ent\n",
              r.err);
}

}  // namespace
