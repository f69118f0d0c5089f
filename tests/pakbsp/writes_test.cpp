// What pakbsp writes, and that it never loses data: whole files or none
// under a file-size limit, no writing through hard links, -k, the layout of
// a rewritten PACK, names that fill the name field, create's names and
// folders, names two entries answer to, extracting twice, messages that
// name what failed, and descriptors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "mapfixtures.h"
#include "testutil.h"
#include "zipfixtures.h"

namespace {

namespace fs = std::filesystem;
using pake2e::ExpectOneError;
using pake2e::Sandbox;
using testutil::Bytes;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

const std::string kText = "{\n\"classname\" \"worldspawn\"\n}\n";

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8 |
                                      static_cast<unsigned char>(b[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

#ifndef _WIN32
// A file of 2000 bytes is under the write buffer and over a limit of 1024:
// the last buffer's write is the one that fails.
TEST(PakbspWrites, AFileSizeLimitLeavesNoHalfFile) {
    Sandbox box;
    WriteFile(box / "x.pak", testutil::Pack({{"small.txt", "s"}, {"maps/big.bin", std::string(2000, 'B')}, {"last.txt", "l"}}));
    RunResult r = box.RunLimited(RLIMIT_FSIZE, 1024, {"extract", "x.pak", "-C", "out"});
    ExpectOneError(r, "out/maps/big.bin: cannot write: File too large");
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "last.txt", "maps", "small.txt"}), testutil::ListDir(box / "out"));
    EXPECT_TRUE(testutil::ListDir(box / "out/maps").empty()) << "a half file or a temporary one was left";
    EXPECT_EQ("s", ReadFile(box / "out/small.txt"));
    EXPECT_EQ("BEGIN PACK\n+ small.txt = small.txt\n+ last.txt = last.txt\nEND PACK\n", ReadFile(box / "out/Index.txt"));

    const pakfix::Form& q1 = pakfix::Forms()[0];
    WriteFile(box / "m.bsp", pakfix::Map(q1, std::string(2000, 'e')));
    r = box.RunLimited(RLIMIT_FSIZE, 1024, {"unlump", "m.bsp", "-C", "l"});
    ExpectOneError(r, "l/entry00.lmp: cannot write: File too large");
    EXPECT_EQ(15u, testutil::ListDir(box / "l").size());  // the index and lumps 1 to 14
    EXPECT_FALSE(testutil::FileExists(box / "l/entry00.lmp"));
    EXPECT_EQ(pakfix::Lump(14), ReadFile(box / "l/entry14.lmp"));
}
#endif  // file-size and descriptor limits: POSIX only

// A file inside the folder that is a hard link to one outside it is
// replaced, not written through.
TEST(PakbspWrites, HardLinksAreReplacedNotWrittenThrough) {
    Sandbox box;
    WriteFile(box / "outside.txt", "precious");
    WriteFile(box / "x.pak", testutil::Pack({{"a.txt", "new"}}));
    fs::create_directories(box / "out");
    fs::create_hard_link(box / "outside.txt", box / "out/a.txt");
    RunResult r = box.Run({"extract", "x.pak", "-C", "out"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("new", ReadFile(box / "out/a.txt"));
    EXPECT_EQ("precious", ReadFile(box / "outside.txt"));

    WriteFile(box / "m.bsp", testutil::Bsp29(kText));
    fs::create_directories(box / "l");
    fs::create_hard_link(box / "outside.txt", box / "l/entry00.lmp");
    r = box.Run({"unlump", "m.bsp", "-C", "l"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kText + '\0', ReadFile(box / "l/entry00.lmp"));
    EXPECT_EQ("precious", ReadFile(box / "outside.txt"));
}

TEST(PakbspWrites, KeepOldFilesLeavesThemAndSaysSo) {
    for (const char* option : {"-k", "--keep-old-files"}) {
        SCOPED_TRACE(option);
        Sandbox box;
        WriteFile(box / "x.pak", testutil::Pack({{"a.txt", "new"}, {"b.txt", "b"}}));
        WriteFile(box / "out/a.txt", "old");
        // A folder typed with a separator at its end.
        ExpectOneError(box.Run({"extract", "x.pak", option, "-C", "out/"}), "out/a.txt: exists already; left as it is");
        EXPECT_EQ("old", ReadFile(box / "out/a.txt"));
        EXPECT_EQ("b", ReadFile(box / "out/b.txt"));
        EXPECT_EQ("BEGIN PACK\n+ a.txt = a.txt\n+ b.txt = b.txt\nEND PACK\n", ReadFile(box / "out/Index.txt"));

        WriteFile(box / "m.bsp", testutil::Bsp29(kText));
        WriteFile(box / "l/entry00.lmp", "old");
        ExpectOneError(box.Run({"unlump", "m.bsp", "-C", "l", option}), "l/entry00.lmp: exists already; left as it is");
        EXPECT_EQ("old", ReadFile(box / "l/entry00.lmp"));
        EXPECT_EQ(16u, testutil::ListDir(box / "l").size());
    }
}

// The rewrite of a PACK made by the games' tools: a 12-byte header, data
// right behind it, and a name with '\' in it.
TEST(PakbspWrites, APackRewriteKeepsTheLayout) {
    const pakfix::Form& q1 = pakfix::Forms()[0];
    const std::string map = pakfix::Map(q1, kText);
    const std::string pak = testutil::Pack({{"maps\\other.bsp", "OTHER"}, {"maps/a.bsp", map}, {"readme.txt", "hello"}});
    const std::uint32_t dirofs = Le32(pak, 4);
    const std::size_t slot = 12 + 5, sizefield = dirofs + 64 + 60, offsetfield = dirofs + 64 + 56;
    ASSERT_EQ(slot, Le32(pak, offsetfield));
    Sandbox box;
    WriteFile(box / "x.pak", pak);

    // The same text: the same archive, whose totals are its size.
    RunResult r = box.Run({"entities", "x.pak:maps/a.bsp", "-o", "a.ent"});
    ASSERT_EQ(0, r.status) << r.err;
    r = box.Run({"entities", "x.pak:maps/a.bsp", "--replace", "a.ent"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(pak == ReadFile(box / "x.pak")) << "not byte for byte the same";
    r = box.Run({"list", "x.pak"});
    char total[64];
    std::snprintf(total, sizeof total, "Total (header + data + dir): %7zu bytes.\n", pak.size());
    EXPECT_NE(std::string::npos, r.out.find(total)) << r.out;

    // Shorter: in its place, the rest of the place zeroed; nothing else moves.
    WriteFile(box / "short.ent", "{\n}\n");
    r = box.Run({"entities", "x.pak:maps/a.bsp", "--replace", "short.ent"});
    EXPECT_EQ(0, r.status) << r.err;
    std::string got = ReadFile(box / "x.pak");
    ASSERT_EQ(pak.size(), got.size());
    const std::uint32_t shortsize = Le32(got, sizefield);
    std::string want = pak;
    want.replace(slot, map.size(), got.substr(slot, shortsize) + std::string(map.size() - shortsize, '\0'));
    want.replace(sizefield, 4, Bytes().U32(shortsize).b);
    EXPECT_TRUE(want == got);
    EXPECT_EQ(std::string("{\n}\n") + '\0', pakfix::LumpBytes(q1, got.substr(slot, shortsize), 0));

    // Longer: to the end of the file; the old place zeroed.
    WriteFile(box / "x.pak", pak);
    WriteFile(box / "long.ent", kText + kText);
    r = box.Run({"entities", "x.pak:maps/a.bsp", "--replace", "long.ent"});
    EXPECT_EQ(0, r.status) << r.err;
    got = ReadFile(box / "x.pak");
    const std::uint32_t longsize = Le32(got, sizefield);
    ASSERT_EQ(pak.size() + longsize, got.size());
    want = pak;
    want.replace(slot, map.size(), std::string(map.size(), '\0'));
    want.replace(offsetfield, 8, Bytes().U32(static_cast<std::uint32_t>(pak.size())).U32(longsize).b);
    want += got.substr(pak.size());
    EXPECT_TRUE(want == got);
    EXPECT_EQ(kText + kText + '\0', pakfix::LumpBytes(q1, got.substr(pak.size()), 0));
}

// A name may fill all 56 bytes of its field; two that differ in the 56th
// byte only are two entries.
TEST(PakbspWrites, NamesThatFillTheFieldGoRoundTrip) {
    const std::string stem = "maps/" + std::string(46, 'x') + "a.bs";
    ASSERT_EQ(55u, stem.size());
    const std::string pak = testutil::Pack({{stem + "p", "P"}, {stem + "q", "Q"}, {"short.txt", "s"}});
    Sandbox box;
    WriteFile(box / "x.pak", pak);
    RunResult r = box.Run({"extract", "x.pak", "-C", "out"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("P", ReadFile(box / ("out/" + stem + "p")));
    EXPECT_EQ("Q", ReadFile(box / ("out/" + stem + "q")));
    r = box.Run({"create", "again.pak", "--index", "out/Index.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(pakfix::Entries(pak), pakfix::Entries(ReadFile(box / "again.pak")));
}

TEST(PakbspWrites, CreateStoresNormalNamesAndWalksFolders) {
    Sandbox box;
    // Made out of order: the order of a folder's listing must not count.
    for (const char* f : {"src/z.txt", "src/maps/c.bsp", "src/a/n.txt", "src/maps/b.bsp", "src/.hidden"})
        WriteFile(box / f, f);
    RunResult r = box.Run({"create", "x.pak", "-C", "src", "./maps/b.bsp", "maps//c.bsp", "a\\.\\n.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<pakfix::Stored>{{"maps/b.bsp", "src/maps/b.bsp"}, {"maps/c.bsp", "src/maps/c.bsp"}, {"a/n.txt", "src/a/n.txt"}}),
              pakfix::Entries(ReadFile(box / "x.pak")));

    r = box.Run({"create", "y.pak", "-C", "src", "."});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<pakfix::Stored>{{".hidden", "src/.hidden"}, {"a/n.txt", "src/a/n.txt"}, {"maps/b.bsp", "src/maps/b.bsp"},
                                            {"maps/c.bsp", "src/maps/c.bsp"}, {"z.txt", "src/z.txt"}}),
              pakfix::Entries(ReadFile(box / "y.pak")));

    // The archive among its own inputs: refused, and left as it was.
    const std::string y = ReadFile(box / "y.pak");
    ExpectOneError(box.Run({"create", "y.pak", "y.pak"}), "y.pak: is the archive being written, which cannot hold itself");
    fs::rename(box / "y.pak", box / "src/y.pak");
    ExpectOneError(box.Run({"create", "src/y.pak", "-C", "src", "."}),
                   "src/y.pak: is the archive being written, which cannot hold itself");
    EXPECT_TRUE(y == ReadFile(box / "src/y.pak"));
    ExpectOneError(box.Run({"create", "e.pak", "-C", "src", "a/..", "x"}), "a/..: an entry name may not hold \"..\"");
    // Not the folder itself, which is ".".
    ExpectOneError(box.Run({"create", "e.pak", "-C", "src", ""}), "e.pak: an empty file name");
}

// "start.bsp" in an archive of maps/start.bsp and maps/dm/start.bsp: which
// one was meant cannot be told.
TEST(PakbspWrites, ABaseNameTwoEntriesShareIsRefused) {
    const pakfix::Form& q1 = pakfix::Forms()[0];
    const std::string a = pakfix::Map(q1, kText), b = pakfix::Map(q1, kText + kText);
    struct Case {
        const char* file;
        std::string bytes, names;
    };
    const Case cases[] = {
        {"x.pak", testutil::Pack({{"maps/start.bsp", a}, {"maps/dm/start.bsp", b}}), "\"maps\\start.bsp\" \"maps\\dm\\start.bsp\""},
        {"x.pk3", zipfix::Libzip({{"maps/start.bsp", a}, {"maps/dm/START.BSP", b}}), "\"maps/start.bsp\" \"maps/dm/START.BSP\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Sandbox box;
        WriteFile(box / c.file, c.bytes);
        WriteFile(box / "new.ent", "{\n}\n");
        const std::string message = std::string(c.file) + ": \"start.bsp\" names 2 entries: " + c.names + "; give the whole name of one";
        ExpectOneError(box.Run({"entities", std::string(c.file) + ":start.bsp"}), message);
        ExpectOneError(box.Run({"entities", std::string(c.file) + ":start.bsp", "--replace", "new.ent"}), message);
        ExpectOneError(box.Run({"extract", c.file, "-C", "out", "start.bsp"}), message);
        EXPECT_TRUE(c.bytes == ReadFile(box / c.file));
        EXPECT_EQ((std::vector<std::string>{"new.ent", c.file}), box.Files());
        RunResult r = box.Run({"entities", std::string(c.file) + ":maps\\DM\\start.bsp"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kText + kText, r.out);
    }
}

TEST(PakbspWrites, ExtractingTwiceLeavesAnIndexThatRebuildsTheArchive) {
    Sandbox box;
    const std::string pak = testutil::Pack({{"a.txt", "a"}, {"maps/b.bsp", "b"}, {"c.txt", "c"}});
    WriteFile(box / "x.pak", pak);
    RunResult r = box.Run({"extract", "x.pak", "-C", "out", "c.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    for (int run = 0; run < 2; ++run) {
        r = box.Run({"extract", "x.pak", "-C", "out"});
        EXPECT_EQ(0, r.status) << r.err;
    }
    EXPECT_EQ("BEGIN PACK\n+ c.txt = c.txt\n+ a.txt = a.txt\n+ maps\\b.bsp = maps\\b.bsp\nEND PACK\n",
              ReadFile(box / "out/Index.txt"));
    r = box.Run({"create", "again.pak", "--index", "out/Index.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<pakfix::Stored>{{"c.txt", "c"}, {"a.txt", "a"}, {"maps/b.bsp", "b"}}),
              pakfix::Entries(ReadFile(box / "again.pak")));

    // An Index.txt that is no archive's index is not lost.
    WriteFile(box / "mine/Index.txt", "my notes\n");
    ExpectOneError(box.Run({"extract", "x.pak", "-C", "mine"}), "mine/Index.txt: line 1: not an index line; nothing written");
    EXPECT_EQ((std::vector<std::string>{"Index.txt"}), testutil::ListDir(box / "mine"));
}

#ifndef _WIN32
// A full disk or a size limit names the file written, with the reason;
// the file that was there stays as it was, and no temporary file is left.
TEST(PakbspWrites, FailedWritesNameTheFileWritten) {
    const pakfix::Form& q1 = pakfix::Forms()[0];
    for (const char* archive : {"x.pak", "x.pk3"}) {
        SCOPED_TRACE(archive);
        Sandbox box;
        WriteFile(box / "src/a.txt", "a small file");
        // Bytes that do not compress, so that the zip is as large.
        std::string big;
        for (std::uint32_t x = 1; big.size() < 4000; x = x * 1103515245u + 12345u) big += static_cast<char>(x >> 24);
        WriteFile(box / "src/big.bin", big);
        // The final flush and rename of a small archive.
        ExpectOneError(box.RunLimited(RLIMIT_FSIZE, 16, {"create", archive, "-C", "src", "a.txt"}),
                       std::string(archive) + ": cannot write: File too large");
        // The copy of an input's data.
        ExpectOneError(box.RunLimited(RLIMIT_FSIZE, 1024, {"create", archive, "-C", "src", "big.bin"}),
                       std::string(archive) + ": cannot write: File too large");
        EXPECT_EQ(std::vector<std::string>{"src"}, box.Files());

        // The rewrite of an archive.
        const std::string map = pakfix::Map(q1, std::string(3000, 'x'));
        const std::string bytes = std::string(archive) == "x.pak" ? testutil::Pack({{"maps/m.bsp", map}})
                                                                   : zipfix::Libzip({{"maps/m.bsp", map, 0}});
        WriteFile(box / archive, bytes);
        WriteFile(box / "m.ent", kText);
        ExpectOneError(box.RunLimited(RLIMIT_FSIZE, 1024, {"entities", std::string(archive) + ":m.bsp", "--replace", "m.ent"}),
                       std::string(archive) + ": cannot write: File too large");
        EXPECT_TRUE(bytes == ReadFile(box / archive));
        EXPECT_EQ((std::vector<std::string>{"m.ent", "src", archive}), box.Files());
    }
}
#endif  // file-size and descriptor limits: POSIX only

#ifndef _WIN32
// One descriptor per input file left open would run out long before 32.
TEST(PakbspWrites, CreateClosesEveryInput) {
    for (const char* archive : {"x.pak", "x.pk3"}) {
        SCOPED_TRACE(archive);
        Sandbox box;
        for (int i = 0; i < 32; ++i) WriteFile(box / ("src/f" + std::to_string(100 + i)), std::to_string(i));
        RunResult r = box.RunLimited(RLIMIT_NOFILE, 16, {"create", archive, "-C", "src", "."});
        EXPECT_EQ(0, r.status) << r.err;
        r = box.Run({"list", archive});
        EXPECT_NE(std::string::npos, r.out.find("Total size for  32 entries:")) << r.out;
    }
}
#endif  // file-size and descriptor limits: POSIX only

TEST(PakbspWrites, UnlumpOneLump) {
    const pakfix::Form& q2 = pakfix::Forms()[4];
    Sandbox box;
    WriteFile(box / "m.bsp", pakfix::Map(q2, kText));
    RunResult r = box.Run({"unlump", "m.bsp", "3", "-C", "l"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "entry03.lmp"}), testutil::ListDir(box / "l"));
    EXPECT_EQ(pakfix::Lump(3), ReadFile(box / "l/entry03.lmp"));
    EXPECT_EQ("BEGIN BSP\n+ entry03.lmp = entry03.lmp\nEND BSP\n", ReadFile(box / "l/Index.txt"));
    ExpectOneError(box.Run({"unlump", "m.bsp", "19", "-C", "n"}), "m.bsp: no lump 19 (the map has lumps 0 to 18)");
    EXPECT_FALSE(testutil::FileExists(box / "n"));
}

// A file whose whole name has the ARCHIVE:ENTRY form is a map of its own.
TEST(PakbspWrites, AFileNamedLikeAnArchiveEntryIsAMap) {
    Sandbox box;
    WriteFile(box / "y.pak:m.bsp", testutil::Bsp29(kText));
    RunResult r = box.Run({"entities", "y.pak:m.bsp"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kText, r.out);
}

// "ok" is written as a file first; "ok/x" would need it to be a folder.
TEST(PakbspWrites, AFileBeforeAFolderOfTheSamePath) {
    Sandbox box;
    WriteFile(box / "x.pak", testutil::Pack({{"ok", "file"}, {"ok/x", "x"}}));
    ExpectOneError(box.Run({"extract", "x.pak", "-C", "out"}), "x.pak: \"ok\\x\": another entry is a file on its path; skipped");
    EXPECT_EQ("file", ReadFile(box / "out/ok"));
}

}  // namespace
