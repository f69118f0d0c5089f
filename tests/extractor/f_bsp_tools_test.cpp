// BSP lump listing and unpacking: the table with its padded totals, and
// lumps written to numbered files with an index that later runs extend.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extractor.h"
#include "testutil.h"

namespace {

using testutil::Capture;
using testutil::File;
using testutil::ListDir;
using testutil::OpenFds;
using testutil::ReadFile;
using testutil::ScopedChdir;
using testutil::TempDir;
using testutil::WriteFile;
using Names = std::vector<std::string>;

// Each lump's padded size rounds up to a multiple of 4, and each directory entry takes 8 bytes.
// The grand total adds 4 header bytes. For one 5-byte lump: 5 + 8 + 4 = 17, padded 8 + 8 + 4 = 20.
TEST(DumpBSPDirectory, PrintsTableAndTotals) {
    struct Case {
        const char* what;
        std::vector<BSPDirectory> dir;
        std::string text;
    };
    // In the last case the 32-bit sums wrap: 0xFFFFFFFF + 8 + 4 leaves 11, and the padded size
    // 0x100000000 becomes 0, giving 0 + 8 + 4 = 12.
    const Case cases[] = {
        {"one lump of 5 bytes",
         {{0x3c, 5}},
         "num    offset     size\n"
         "       (hex)      (dec)\n"
         "  0  0x0000003c       5   (entry00)\n"
         "\n"
         "Total size for   1 entries:        5 bytes (8 with padding).\n"
         "Size of the BSP directory:        8 bytes.\n"
         "Total (header + data + dir):      17 bytes (20 with padding).\n"},
        // Aligned and empty lumps gain no padding.
        {"three lumps",
         {{0x40, 4}, {0x44, 6}, {0x4c, 0}},
         "num    offset     size\n"
         "       (hex)      (dec)\n"
         "  0  0x00000040       4   (entry00)\n"
         "  1  0x00000044       6   (entry01)\n"
         "  2  0x0000004c       0   (entry02)\n"
         "\n"
         "Total size for   3 entries:       10 bytes (12 with padding).\n"
         "Size of the BSP directory:       24 bytes.\n"
         "Total (header + data + dir):      38 bytes (40 with padding).\n"},
        // The size is shown signed; the sums are kept in 32 bits.
        {"size 0xffffffff",
         {{0xffffffff, 0xffffffff}},
         "num    offset     size\n"
         "       (hex)      (dec)\n"
         "  0  0xffffffff      -1   (entry00)\n"
         "\n"
         "Total size for   1 entries:  4294967295 bytes (0 with padding).\n"
         "Size of the BSP directory:        8 bytes.\n"
         "Total (header + data + dir):      11 bytes (12 with padding).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BSPDirectory> dir = c.dir;
        EXPECT_EQ(Capture([&](FILE* out) {
                      DumpBSPDirectory(out, dir.data(), static_cast<unsigned>(dir.size()));
                  }),
                  c.text);
    }
    // A zero count or a null directory prints nothing, and a null output stream must not crash.
    BSPDirectory one = {0, 1};
    EXPECT_EQ(Capture([&](FILE* out) { DumpBSPDirectory(out, &one, 0); }), "");
    EXPECT_EQ(Capture([&](FILE* out) { DumpBSPDirectory(out, nullptr, 1); }), "");
    DumpBSPDirectory(nullptr, &one, 1);
}

// Lumps of a BSP that begins at byte 2 of its file; offsets count from there.
class UnBSPFileTest : public ::testing::Test {
protected:
    // With the map at byte 2 of "..0123456789ABCDEFG", lump {4, 3} is read from byte 6 ("456") and
    // lump {10, 5} from byte 12 ("ABCDE").
    static constexpr unsigned long Start = 2;

    void SetUp() override {
        WriteFile(src / "map.bsp", "..0123456789ABCDEFG");
        bsp = OpenFile((src / "map.bsp").c_str(), "rb");
        ASSERT_NE(bsp, nullptr);
        // The prefix directory does not exist before a run; UnBSPFile creates it.
        prefix = out / "lumps";
    }
    void TearDown() override {
        if (bsp) std::fclose(bsp);
    }

    TempDir src, out;
    FILE* bsp = nullptr;
    std::string prefix;
    BSPDirectory dir[3] = {{4, 3}, {10, 5}, {0, 0}};
};

// An entry number below the count extracts that lump alone, with no summary. One equal to the
// count extracts all three and adds the summary: 3 + 5 + 0 = 8 bytes.
TEST_F(UnBSPFileTest, OneLumpOrAll) {
    // Printed paths join prefix and file name with '\' on every platform, while the files land in
    // real directories under the prefix.
    const std::string creating = "Creating index file " + prefix + "\\Index.txt\n";
    auto saving = [&](int size, const char* file) {
        char line[32];
        std::snprintf(line, sizeof line, "Saving %6d bytes to ", size);
        return line + prefix + "\\" + file + "\n";
    };
    struct Case {
        unsigned entrynum;
        std::string report;
        std::string index;  // between BEGIN and END
        Names files;
    };
    const Case cases[] = {
        {1, saving(5, "entry01.lmp"), "+ entry01.lmp = entry01.lmp\n", {"Index.txt", "entry01.lmp"}},
        {3,
         saving(3, "entry00.lmp") + saving(5, "entry01.lmp") + saving(0, "entry02.lmp") +
             "Saved 8 bytes in 3 files.\n",
         "+ entry00.lmp = entry00.lmp\n+ entry01.lmp = entry01.lmp\n+ entry02.lmp = entry02.lmp\n",
         {"Index.txt", "entry00.lmp", "entry01.lmp", "entry02.lmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entrynum);
        // Start each case without the prefix, so the index holds only this run's block.
        std::filesystem::remove_all(prefix);
        std::string report = Capture([&](FILE* r) {
            EXPECT_EQ(UnBSPFile(r, bsp, Start, dir, 3, c.entrynum, prefix.c_str()), 1);
        });
        EXPECT_EQ(report, creating + c.report);
        EXPECT_EQ(ReadFile(prefix + "/Index.txt"), "BEGIN BSP\n" + c.index + "END BSP\n");
        EXPECT_EQ(ListDir(prefix), c.files);
    }
    EXPECT_EQ(ReadFile(prefix + "/entry00.lmp"), "456");
    EXPECT_EQ(ReadFile(prefix + "/entry01.lmp"), "ABCDE");
    EXPECT_EQ(ReadFile(prefix + "/entry02.lmp"), "");
}

// The directory as ReadBSPDirectory gives it: one lump, the entities text
// with its final NUL.
TEST_F(UnBSPFileTest, EntitiesLumpOfARealHeaderAndASecondRun) {
    const std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    // The map begins after the 4 bytes of "lead", so offset 4 is passed both to ReadBSPDirectory
    // and to UnBSPFile. The 29-character text plus its NUL gives the 30 bytes reported.
    WriteFile(src / "e1m1.bsp", "lead" + testutil::Bsp29(entities));
    File f(OpenFile((src / "e1m1.bsp").c_str(), "rb"));
    unsigned n = 0;
    BSPDirectory* lumps = ReadBSPDirectory(f.f, 4, &n);
    ASSERT_EQ(n, 1u);
    const std::string lump = entities + '\0';

    EXPECT_EQ(Capture([&](FILE* r) { EXPECT_EQ(UnBSPFile(r, f.f, 4, lumps, 1, 0, prefix.c_str()), 1); }),
              "Creating index file " + prefix + "\\Index.txt\nSaving     30 bytes to " + prefix +
                  "\\entry00.lmp\n");
    EXPECT_EQ(ReadFile(prefix + "/entry00.lmp"), lump);

    // A number at or past the count means every lump; the old file is replaced.
    WriteFile(prefix + "/entry00.lmp", std::string(200, '#'));
    EXPECT_EQ(Capture([&](FILE* r) { EXPECT_EQ(UnBSPFile(r, f.f, 4, lumps, 1, 1, prefix.c_str()), 1); }),
              "Creating index file " + prefix + "\\Index.txt\nSaving     30 bytes to " + prefix +
                  "\\entry00.lmp\nSaved 30 bytes in 1 files.\n");
    EXPECT_EQ(ReadFile(prefix + "/entry00.lmp"), lump);
    const std::string block = "BEGIN BSP\n+ entry00.lmp = entry00.lmp\nEND BSP\n";
    // A second run appends its own BEGIN/END block instead of rewriting the index.
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"), block + block);
    QFree(lumps);
}

// Lump numbers get at least two digits, so the hundredth is entry100. A null report stream is
// accepted.
TEST_F(UnBSPFileTest, LumpNumbersFromOneHundredHaveThreeDigits) {
    std::vector<BSPDirectory> many(101, BSPDirectory{0, 0});
    many[100] = {0, 2};
    ASSERT_EQ(UnBSPFile(nullptr, bsp, Start, many.data(), 101, 100, prefix.c_str()), 1);
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"), "BEGIN BSP\n+ entry100.lmp = entry100.lmp\nEND BSP\n");
    EXPECT_EQ(ReadFile(prefix + "/entry100.lmp"), "01");
}

TEST_F(UnBSPFileTest, NoPrefixMeansTheCurrentDirectory) {
    // A null prefix and an empty one both mean the current directory, shown as ".\".
    for (const char* p : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(p ? "empty" : "null");
        TempDir cwd;
        ScopedChdir in(cwd.path());
        EXPECT_EQ(Capture([&](FILE* r) { EXPECT_EQ(UnBSPFile(r, bsp, Start, dir, 3, 1, p), 1); }),
                  "Creating index file .\\Index.txt\nSaving      5 bytes to .\\entry01.lmp\n");
        EXPECT_EQ(ListDir(cwd.path()), (Names{"Index.txt", "entry01.lmp"}));
        EXPECT_EQ(ReadFile("entry01.lmp"), "ABCDE");
    }
}

TEST_F(UnBSPFileTest, FailuresCloseWhatWasOpened) {
    WriteFile(out / "blocker", "a file where a directory should be");
    // Lump 1 starts at byte 2 + 15 = 17 of the 19-byte file and wants 300 bytes, so its copy fails
    // after its index line is written.
    BSPDirectory pastEnd[2] = {{0, 2}, {15, 300}};
    std::size_t fds = OpenFds();
    EXPECT_EQ(UnBSPFile(nullptr, bsp, Start, pastEnd, 2, 2, prefix.c_str()), 0);
    EXPECT_EQ(OpenFds(), fds);
    // The lump completed before the failure stays, and the index has no end.
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"),
              "BEGIN BSP\n+ entry00.lmp = entry00.lmp\n+ entry01.lmp = entry01.lmp\n");
    EXPECT_EQ(ReadFile(prefix + "/entry00.lmp"), "01");

    std::string blocked = out / "blocker";
    // A prefix that names an existing file cannot become a directory, so no file descriptor stays
    // open and nothing is written under it.
    EXPECT_EQ(UnBSPFile(nullptr, bsp, Start, dir, 3, 0, blocked.c_str()), 0);
    EXPECT_EQ(OpenFds(), fds);
    // A lump file that cannot be made: a directory stands in its place.
    std::filesystem::remove_all(prefix);
    std::filesystem::create_directories(prefix + "/entry00.lmp");
    // The index is started before the first lump file fails to open, so it holds only "BEGIN BSP".
    EXPECT_EQ(UnBSPFile(nullptr, bsp, Start, dir, 3, 0, prefix.c_str()), 0);
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"), "BEGIN BSP\n");
    EXPECT_EQ(ListDir(out.path()), (Names{"blocker", "lumps"}));

    TempDir cwd;
    ScopedChdir in(cwd.path());
    // A null file, a null directory or a zero count is refused before any index is made in the
    // current directory.
    EXPECT_EQ(UnBSPFile(stdout, nullptr, Start, dir, 3, 0, nullptr), 0);
    EXPECT_EQ(UnBSPFile(stdout, bsp, Start, nullptr, 3, 0, nullptr), 0);
    EXPECT_EQ(UnBSPFile(stdout, bsp, Start, dir, 0, 0, nullptr), 0);
    EXPECT_TRUE(ListDir(cwd.path()).empty());
}

}  // namespace
