// PACK directory tools: the writer against the reader, the directory reader
// on damaged headers, entry search, the listing, and unpacking entries into
// files under a prefix that an entry name must not leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extractor.h"
#include "testutil.h"

namespace {

using testutil::Bytes;
using testutil::Capture;
using testutil::File;
using testutil::ListDir;
using testutil::OpenFds;
using testutil::ReadFile;
using testutil::ScopedChdir;
using testutil::TempDir;
using testutil::WriteFile;
using Names = std::vector<std::string>;

// Builds an entry the way a reader would return it. The name is cut to the field and the rest of
// the field is zero-filled, so FieldText comparisons see no stray bytes.
PACKDirectory Entry(const std::string& name, std::uint32_t offset, std::uint32_t size) {
    PACKDirectory e;
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name));
    e.offset = offset;
    e.size = size;
    return e;
}

// Returns the whole field, trailing NULs included, so truncation and padding are compared exactly;
// Field builds the expected 56 bytes the same way test files write names.
std::string FieldText(const PACKDirectory& e) { return std::string(e.name, sizeof e.name); }
std::string Field(const std::string& name) { return Bytes().Name(name, 56).b; }

const std::string Data10 = "0123456789";
const std::string Data20 = "abcdefghijklmnopqrst";
// This text is written right after the 12-byte header, so a new PACK's data starts at 12 + 18 =
// 30, the count WritePACKHeader sets.
const std::string HeaderText = "\r\nKAM 0.3 RM-GFX\r\n";

// ---------------------------------------------------------------- writer

// The PACK may begin anywhere in its file: the writer fills in the header
// by seeking relative to where it stands.
TEST(PACKWriter, RoundTripAgainstTheReader) {
    // count is the offset from the PACK's start: 30 after the header, then 40 and 60 as entries of
    // 10 and 20 bytes are added. Closing writes the 128-byte directory at 60, returns 60 + 128 =
    // 188 and resets count to 0. The reader turns '/' in names into '\'.
    for (unsigned long start : {0ul, 5ul}) {
        SCOPED_TRACE("PACK at byte " + std::to_string(start));
        TempDir tmp;
        std::string path = tmp / "new.pak";
        unsigned long count = 99;
        PACKDirectory stale;
        PACKDirectory* dir = &stale;  // a new PACK forgets it
        // Stale values: WritePACKHeader must reset count to 30 and dirsize to 0, whatever they
        // held.
        unsigned dirsize = 99;
        {
            File f(OpenFile(path.c_str(), "wb"));
            ASSERT_NE(f.f, nullptr);
            // Writes the first `start` bytes of "junk!", which is none when start is 0.
            std::fwrite("junk!", 1, start, f.f);
            ASSERT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 1);
            EXPECT_EQ(count, 30u);
            EXPECT_EQ(dir, nullptr);
            EXPECT_EQ(dirsize, 0u);
            ASSERT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "maps/e1m1.bsp", 10), 1);
            EXPECT_EQ(count, 40u);
            std::fwrite(Data10.data(), 1, 10, f.f);
            ASSERT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "progs.dat", 20), 1);
            EXPECT_EQ(count, 60u);
            EXPECT_EQ(dirsize, 2u);
            std::fwrite(Data20.data(), 1, 20, f.f);
            EXPECT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), 188u);
            EXPECT_EQ(count, 0u);
            QFree(dir);
        }
        std::string expected = Bytes()
                                   .Raw(std::string("junk!").substr(0, start))
                                   .Raw("PACK").U32(60).U32(128).Raw(HeaderText)
                                   .Raw(Data10).Raw(Data20)
                                   .Name("maps/e1m1.bsp", 56).U32(30).U32(10)
                                   .Name("progs.dat", 56).U32(40).U32(20)
                                   .b;
        EXPECT_EQ(ReadFile(path), expected);

        File f(OpenFile(path.c_str(), "rb"));
        unsigned n = 0;
        // The reader is given the same start, since header offsets count from the PACK, not from
        // the file.
        PACKDirectory* back = ReadPACKDirectory(f.f, start, &n);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(FieldText(back[0]), Field("maps\\e1m1.bsp"));
        EXPECT_EQ(back[0].offset, 30u);
        EXPECT_EQ(back[0].size, 10u);
        EXPECT_EQ(FieldText(back[1]), Field("progs.dat"));
        EXPECT_EQ(back[1].offset, 40u);
        EXPECT_EQ(back[1].size, 20u);
        QFree(back);
    }
}

// An empty PACK gets directory offset 30 and length 0, and the reader refuses a zero-length
// directory.
TEST(PACKWriter, EmptyPackIsWrittenButNotReadBack) {
    TempDir tmp;
    std::string path = tmp / "empty.pak";
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    {
        File f(OpenFile(path.c_str(), "wb"));
        ASSERT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 1);
        EXPECT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), 30u);
    }
    EXPECT_EQ(ReadFile(path), Bytes().Raw("PACK").U32(30).U32(0).Raw(HeaderText).b);
    File f(OpenFile(path.c_str(), "rb"));
    unsigned n = 7;
    EXPECT_EQ(ReadPACKDirectory(f.f, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

// Names are cut to the 56-byte field and padded with NULs, whatever the
// reallocated block held before.
TEST(PACKWriter, AddedNamesFillTheFieldExactly) {
    const std::string long56(56, 'n');
    const Names names = {"maps/e1m1.bsp", long56, long56 + "tail", ""};
    TempDir tmp;
    File f(OpenFile((tmp / "n.pak").c_str(), "wb"));
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    ASSERT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 1);
    // Each entry's size advances count even though no data is written, so entry i gets offset 30 +
    // 3 * i.
    for (const auto& name : names) ASSERT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, name.c_str(), 3), 1);
    ASSERT_EQ(dirsize, names.size());
    for (unsigned i = 0; i < dirsize; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(FieldText(dir[i]), Field(names[i]));
        EXPECT_EQ(dir[i].offset, 30u + 3 * i);
        EXPECT_EQ(dir[i].size, 3u);
    }
    QFree(dir);
}

// The count says whether a PACK is being written; outside one, adding and
// closing are refused and leave the caller's directory alone.
TEST(PACKWriter, RefusesToWorkOutsideAPack) {
    TempDir tmp;
    File f(OpenFile((tmp / "s.pak").c_str(), "wb"));
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    EXPECT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "early", 4), 0);
    EXPECT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), 0u);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(dirsize, 0u);
    EXPECT_EQ(count, 0u);

    ASSERT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 1);
    ASSERT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "a", 0), 1);
    // With a null file both calls fail, and count stays 30, so the PACK is still open for the real
    // close below.
    EXPECT_EQ(AddPACKEntry(nullptr, &count, &dir, &dirsize, "a", 0), 0);
    EXPECT_EQ(WritePACKDirectory(nullptr, &count, dir, dirsize), 0u);
    EXPECT_EQ(count, 30u);
    // One entry of size 0 puts the 64-byte directory at 30, so 30 + 64 = 94 is returned and count
    // drops to 0.
    ASSERT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), 94u);
    PACKDirectory* before = dir;
    // After closing, count 0 makes both calls refuse, leaving the directory pointer and its size
    // as they were.
    EXPECT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "late", 4), 0);
    EXPECT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), 0u);
    EXPECT_EQ(dir, before);
    EXPECT_EQ(dirsize, 1u);
    EXPECT_EQ(count, 0u);
    QFree(dir);

    unsigned long untouched = 77;
    // A failed header leaves the caller's count untouched.
    EXPECT_EQ(WritePACKHeader(nullptr, &untouched, &dir, &dirsize), 0);
    EXPECT_EQ(untouched, 77u);
}

// A directory that its 16-bit count or its 32-bit offsets and sizes could
// not describe is refused instead of written wrong.
TEST(PACKWriter, RefusesEntriesTheDirectoryCannotDescribe) {
    struct Case {
        const char* what;
        unsigned dirsize;
        unsigned long count;
        unsigned long entrysize;
        Bool result;
    };
    // Worked numbers: 30 + (0xFFFFFFFF - 30) ends the data exactly at 0xFFFFFFFF and is accepted,
    // while one more byte is refused. A directory that already holds 65535 entries cannot take
    // another.
    const Case cases[] = {
        {"entry 65535", 65534, 30, 1, 1},
        {"entry 65536", 65535, 30, 1, 0},
        {"data ending at 4 GB - 1", 1, 30, 0xFFFFFFFFul - 30, 1},
        {"data ending beyond 4 GB - 1", 1, 30, 0xFFFFFFFFul - 29, 0},
#if ULONG_MAX > 0xFFFFFFFFul  // where unsigned long can hold it (not on Windows)
        {"size beyond 32 bits", 1, 30, 0x100000000ul, 0},
#endif
    };
    TempDir tmp;
    File f(OpenFile((tmp / "big.pak").c_str(), "wb"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A real block of the given size, so a successful add has something to reallocate and a
        // refused one can be checked to keep the same pointer.
        auto* dir = static_cast<PACKDirectory*>(QMalloc(c.dirsize * PACKDirEntrySize));
        PACKDirectory* before = dir;
        unsigned dirsize = c.dirsize;
        unsigned long count = c.count;
        EXPECT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "x", c.entrysize), c.result);
        if (c.result) {
            EXPECT_EQ(dirsize, c.dirsize + 1);
            EXPECT_EQ(count, c.count + c.entrysize);
            EXPECT_EQ(dir[c.dirsize].offset, c.count);
        } else {
            EXPECT_EQ(dir, before);
            EXPECT_EQ(dirsize, c.dirsize);
            EXPECT_EQ(count, c.count);
        }
        QFree(dir);
    }
}

// Offsets and sizes of 64 KiB and more use the upper bytes of the stored
// numbers. The data is skipped, not written, so the file stays sparse.
TEST(PACKWriter, LargeNumbersRoundTrip) {
    TempDir tmp;
    std::string path = tmp / "big.pak";
    const std::uint32_t sizes[] = {0x00010000, 0x01020304, 0x7F00FF01};
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    {
        File f(OpenFile(path.c_str(), "wb"));
        ASSERT_NE(f.f, nullptr);
        ASSERT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 1);
        for (std::uint32_t size : sizes) {
            ASSERT_EQ(AddPACKEntry(f.f, &count, &dir, &dirsize, "e", size), 1);
            // Seeking past the data instead of writing it keeps the file sparse, while count still
            // grows by each size.
            ASSERT_EQ(0, std::fseek(f.f, static_cast<long>(size), SEEK_CUR));
        }
        // This sum is the directory offset; three 64-byte entries make the returned total end +
        // 192.
        const unsigned long end = 30ul + 0x00010000 + 0x01020304 + 0x7F00FF01;
        EXPECT_EQ(WritePACKDirectory(f.f, &count, dir, dirsize), end + 3 * 64);
        QFree(dir);
    }
    File f(OpenFile(path.c_str(), "rb"));
    unsigned n = 0;
    PACKDirectory* back = ReadPACKDirectory(f.f, 0, &n);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(n, 3u);
    std::uint32_t at = 30;
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_EQ(back[i].offset, at);
        EXPECT_EQ(back[i].size, sizes[i]);
        at += sizes[i];
    }
    QFree(back);
    // The header's directory offset, byte by byte.
    unsigned char header[12];
    ASSERT_EQ(0, std::fseek(f.f, 0, SEEK_SET));
    ASSERT_EQ(ReadBytes(f.f, header, sizeof header), 1);
    // Bytes 4 to 11 of the header hold the directory offset and length, little-endian; after the
    // loop, at equals the offset.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 4, 8),
              Bytes().U32(at).U32(3 * 64).b);
}

// A stream opened for reading makes every write fail. A failed header returns 0 and leaves count
// and dirsize as given.
TEST(PACKWriter, FailedWritesReturnZero) {
    TempDir tmp;
    WriteFile(tmp / "ro.pak", "existing");
    File f(OpenFile((tmp / "ro.pak").c_str(), "rb"));
    unsigned long count = 77;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 3;
    EXPECT_EQ(WritePACKHeader(f.f, &count, &dir, &dirsize), 0);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(dirsize, 3u);

    // Even a failed close ends the PACK.
    PACKDirectory one = Entry("a", 30, 0);
    count = 30;
    std::fseek(f.f, 30, SEEK_SET);
    // The close fails, but it still resets count to 0, and the file keeps its old contents.
    EXPECT_EQ(WritePACKDirectory(f.f, &count, &one, 1), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ReadFile(tmp / "ro.pak"), "existing");
}

// ---------------------------------------------------------------- reader

TEST(PACKReader, ReadsOrRejectsHeaders) {
    const std::string entries = Bytes()
                                    .Name("maps/e1m1.bsp", 56).U32(12).U32(10)
                                    .Name("a/b\\c/d", 56).U32(22).U32(20)
                                    .b;
    // In pack(), directory offset 42 is 12 header bytes plus the 10- and 20-byte data, so the
    // entries follow at once.
    auto pack = [&](const char* magic, std::uint32_t dirofs, std::uint32_t dirlen,
                    const std::string& dirbytes) {
        return Bytes().Raw(magic).U32(dirofs).U32(dirlen).Raw(Data10).Raw(Data20).Raw(dirbytes).b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        unsigned long offset;
        bool read;
        unsigned count;
    };
    // Worked sizes: 130 / 64 = 2 entries. 63 / 64 = 0 gives a non-null empty array. 192 asks for a
    // third entry the file lacks. 4194304 is 65536 * 64, one entry over the limit. An offset of 1
    // makes the magic check start one byte late.
    const Case cases[] = {
        {"two entries", pack("PACK", 42, 128, entries), 0, true, 2},
        {"behind other data", "seven!!" + pack("PACK", 42, 128, entries), 7, true, 2},
        // The remainder is never read, so it need not be in the file.
        {"size 130", pack("PACK", 42, 130, entries), 0, true, 2},
        // Only a size of 0 is refused; less than one entry is an empty array.
        {"size 63", pack("PACK", 42, 63, entries), 0, true, 0},
        {"size 0", pack("PACK", 42, 0, entries), 0, false, 0},
        {"size 4194304", pack("PACK", 42, 4194304, entries), 0, false, 0},
        {"short entry", pack("PACK", 42, 192, entries), 0, false, 0},
        {"directory past the end", pack("PACK", 500, 128, entries), 0, false, 0},
        {"other magic", pack("PACX", 42, 128, entries), 0, false, 0},
        {"short header", Bytes().Raw("PACK").U32(42).Raw("12").b, 0, false, 0},
        {"three bytes", "PAC", 0, false, 0},
        {"offset past the magic", pack("PACK", 42, 128, entries), 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        WriteFile(tmp / "t.pak", c.bytes);
        File f(OpenFile((tmp / "t.pak").c_str(), "rb"));
        unsigned n = 99;
        PACKDirectory* dir = ReadPACKDirectory(f.f, c.offset, &n);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(dir != nullptr, c.read);
        // A zero-entry read can still return an array (size 63), so the array is freed either way.
        if (c.count == 0) {
            QFree(dir);
            continue;
        }
        ASSERT_NE(dir, nullptr);
        // Every separator comes back as '\'.
        EXPECT_EQ(FieldText(dir[0]), Field("maps\\e1m1.bsp"));
        EXPECT_EQ(FieldText(dir[1]), Field("a\\b\\c\\d"));
        EXPECT_EQ(dir[1].offset, 22u);
        EXPECT_EQ(dir[1].size, 20u);
        QFree(dir);
    }
    unsigned n = 99;
    // A null file gives null and count 0.
    EXPECT_EQ(ReadPACKDirectory(nullptr, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

// The 16-bit entry count bounds the directory: 65535 entries are the most.
TEST(PACKReader, LargestDirectory) {
    TempDir tmp;
    Bytes entries;
    for (unsigned i = 0; i < 65535; ++i) entries.Name("e", 56).U32(0).U32(0);
    entries.Name("last/one", 56).U32(0).U32(0);  // the 65536th, never to be read
    // 4194240 = 65535 * 64 and 4194303 both give 65535 entries, the extra 63 bytes being ignored.
    // 4194304 = 65536 * 64 is refused.
    for (std::uint32_t dirlen : {4194240u, 4194303u, 4194304u}) {
        SCOPED_TRACE(dirlen);
        WriteFile(tmp / "big.pak", Bytes().Raw("PACK").U32(12).U32(dirlen).Raw(entries.b).b);
        File f(OpenFile((tmp / "big.pak").c_str(), "rb"));
        unsigned n = 0;
        PACKDirectory* dir = ReadPACKDirectory(f.f, 0, &n);
        if (dirlen < 4194304u) {
            ASSERT_NE(dir, nullptr);
            EXPECT_EQ(n, 65535u);
            EXPECT_EQ(FieldText(dir[65534]), Field("e"));
        } else {
            EXPECT_EQ(dir, nullptr);
            EXPECT_EQ(n, 0u);
        }
        QFree(dir);
    }
}

// ---------------------------------------------------------------- search

TEST(FindPACKEntry, WholeNameThenBaseName) {
    // Entry 0 fills its name field; the offset right behind it must not be
    // taken for more of the name. Its directory part keeps the base-name
    // pass from finding it in place of the whole-name pass.
    const std::string full56 = "maps\\" + std::string(51, 'x');
    // The entries mix '\' and '/' separators on purpose, so both can be tested as base-name
    // boundaries.
    PACKDirectory dir[] = {
        Entry(full56, 0x41414141, 1),     Entry("maps\\e1m1.bsp", 0, 1),
        Entry("progs\\start.bsp", 0, 1),  Entry("maps2\\start.bsp", 0, 1),
        Entry("gfx\\a.lmp", 0, 1),        Entry("a.lmp", 0, 1),
        Entry("sound/misc/hit.wav", 0, 1),
    };
    const unsigned n = 7;
    struct Case {
        std::string name;
        unsigned index;
    };
    // Matching ignores case, and a miss returns the count, 7. The whole-name pass runs first, so
    // "a.lmp" finds entry 5 although entry 4 has that base name. A base name is what follows the
    // entry's last '/' or '\', as "hit.wav" finding entry 6 shows. A plain suffix such as
    // "1m1.bsp" is no match.
    const Case cases[] = {
        {"maps\\e1m1.bsp", 1},
        {"MAPS\\E1M1.BSP", 1},
        {"e1m1.bsp", 1},
        {"E1m1.Bsp", 1},
        // A separator in the sought name skips the base-name pass, and '/'
        // is not '\'.
        {"maps/e1m1.bsp", n},
        {"e1m1", n},
        {"1m1.bsp", n},
        {"start.bsp", 2},  // the first of two with that base name
        {"a.lmp", 5},      // the whole name wins over an earlier base name
        {"lmp", n},
        {"hit.wav", 6},
        {"sound/misc/hit.wav", 6},
        {full56, 0},
        {"MAPS\\" + std::string(51, 'X'), 0},
        {full56 + "yz", 0},  // only 56 characters are compared
        {full56.substr(0, 55), n},
        {std::string(51, 'x'), 0},
        {"", n},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindPACKEntry(dir, n, c.name.c_str()), c.index);
    }
    // With zero entries, "not found" is 0, the count.
    EXPECT_EQ(FindPACKEntry(dir, 0, "e1m1.bsp"), 0u);
}

// A null directory is fatal with status 5.
TEST(FindPACKEntryDeathTest, NullDirectoryIsABug) {
    EXPECT_EXIT(
        {
            // The message goes to the standard output; the check reads stderr.
            dup2(2, 1);
            FindPACKEntry(nullptr, 0, "e1m1.bsp");
        },
        ::testing::ExitedWithCode(5),
        "\nProgram Error: \\*\\*\\* BUG: Cannot find entry in NULL directory \\*\\*\\*\n");
}

// ---------------------------------------------------------------- listing

TEST(DumpPACKDirectory, PrintsTableAndTotals) {
    // Totals: 10 + 20 = 30 bytes of data and 2 * 64 = 128 of directory; adding 12 header bytes
    // gives 30 + 128 + 12 = 170. In the second case 0xFFFFFFFF + 64 + 12 wraps to 75 in 32 bits.
    const std::string name56(56, 'q');
    struct Case {
        const char* what;
        std::vector<PACKDirectory> dir;
        std::string text;
    };
    const Case cases[] = {
        {"two entries",
         {Entry("maps\\e1m1.bsp", 30, 10), Entry("progs.dat", 40, 20)},
         "num    offset     size    file name\n"
         "       (hex)      (dec)\n"
         "  0  0x0000001e      10   maps\\e1m1.bsp\n"
         "  1  0x00000028      20   progs.dat\n"
         "\n"
         "Total size for   2 entries:       30 bytes.\n"
         "Size of the PACK directory:      128 bytes.\n"
         "Total (header + data + dir):     170 bytes.\n"},
        // The size is shown signed, and the totals are kept in 32 bits.
        {"full name, size 0xffffffff",
         {Entry(name56, 0xfffffff0, 0xffffffff)},
         "num    offset     size    file name\n"
         "       (hex)      (dec)\n"
         "  0  0xfffffff0      -1   " + name56 + "\n"
         "\n"
         "Total size for   1 entries:  4294967295 bytes.\n"
         "Size of the PACK directory:       64 bytes.\n"
         "Total (header + data + dir):      75 bytes.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PACKDirectory> dir = c.dir;
        EXPECT_EQ(Capture([&](FILE* out) {
                      DumpPACKDirectory(out, dir.data(), static_cast<unsigned>(dir.size()));
                  }),
                  c.text);
    }
    // Zero entries or a null directory print nothing, and a null output stream must not crash.
    PACKDirectory one = Entry("a", 0, 1);
    EXPECT_EQ(Capture([&](FILE* out) { DumpPACKDirectory(out, &one, 0); }), "");
    EXPECT_EQ(Capture([&](FILE* out) { DumpPACKDirectory(out, nullptr, 1); }), "");
    DumpPACKDirectory(nullptr, &one, 1);
}

// ---------------------------------------------------------------- unpacking

// A PACK behind seven other bytes, with one entry in a directory and one
// whose name, as read back, uses '\'.
class UnPACKFileTest : public ::testing::Test {
protected:
    // "seven!!" is 7 bytes, so the PACK begins at byte 7 and entry offsets count from there.
    static constexpr unsigned long Start = 7;

    void SetUp() override {
        WriteFile(src / "src.pak",
                  "seven!!" + testutil::Pack({{"maps/e1m1.bsp", Data10}, {"gfx\\a.lmp", Data20}}));
        pak = OpenFile((src / "src.pak").c_str(), "rb");
        ASSERT_NE(pak, nullptr);
        // The directory is read at the same start that UnPACKFile is later given.
        dir = ReadPACKDirectory(pak, Start, &dirsize);
        ASSERT_EQ(dirsize, 2u);
        prefix = out / "out";
    }
    void TearDown() override {
        QFree(dir);
        if (pak) std::fclose(pak);
    }

    // Runs UnPACKFile into a captured report, checks its result, and returns what it printed.
    std::string Unpack(unsigned entrynum, Bool expected) {
        return Capture([&](FILE* report) {
            EXPECT_EQ(UnPACKFile(report, pak, Start, dir, dirsize, entrynum, prefix.c_str()),
                      expected);
        });
    }

    TempDir src, out;
    FILE* pak = nullptr;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    std::string prefix;
};

// Entry numbers below the count extract one entry. 2 (the count) and 65535 both extract every
// entry and add the summary: 10 + 20 = 30 bytes. Each '\' in a name becomes a subdirectory under
// the prefix.
TEST_F(UnPACKFileTest, OneEntryOrAll) {
    const std::string savedE1m1 = "Saving     10 bytes to " + prefix + "\\maps\\e1m1.bsp\n";
    const std::string savedA = "Saving     20 bytes to " + prefix + "\\gfx\\a.lmp\n";
    const std::string lineE1m1 = "+ maps\\e1m1.bsp = maps\\e1m1.bsp\n";
    const std::string lineA = "+ gfx\\a.lmp = gfx\\a.lmp\n";
    struct Case {
        unsigned entrynum;
        std::string report;  // after the "Creating" line
        std::string index;   // between BEGIN and END
        Names top;           // what the prefix holds
    };
    const Case cases[] = {
        {0, savedE1m1, lineE1m1, {"Index.txt", "maps"}},
        {1, savedA, lineA, {"Index.txt", "gfx"}},
        {2, savedE1m1 + savedA + "Saved 30 bytes in 2 files.\n", lineE1m1 + lineA,
         {"Index.txt", "gfx", "maps"}},
        {65535, savedE1m1 + savedA + "Saved 30 bytes in 2 files.\n", lineE1m1 + lineA,
         {"Index.txt", "gfx", "maps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entrynum);
        std::filesystem::remove_all(prefix);
        EXPECT_EQ(Unpack(c.entrynum, 1), "Creating index file " + prefix + "\\Index.txt\n" + c.report);
        EXPECT_EQ(ReadFile(prefix + "/Index.txt"), "BEGIN PACK\n" + c.index + "END PACK\n");
        EXPECT_EQ(ListDir(prefix), c.top);
        if (c.index.find("e1m1") != std::string::npos) {
            EXPECT_EQ(ReadFile(prefix + "/maps/e1m1.bsp"), Data10);
        }
        if (c.index.find("a.lmp") != std::string::npos) {
            EXPECT_EQ(ReadFile(prefix + "/gfx/a.lmp"), Data20);
        }
    }
}

TEST_F(UnPACKFileTest, SecondRunAppendsToTheIndexAndReplacesTheFiles) {
    ASSERT_EQ(UnPACKFile(nullptr, pak, Start, dir, dirsize, 2, prefix.c_str()), 1);
    WriteFile(prefix + "/gfx/a.lmp", std::string(100, '#'));
    // The second full run writes a.lmp again from the archive, replacing the 100 '#' bytes with
    // the 20 data bytes.
    ASSERT_EQ(UnPACKFile(nullptr, pak, Start, dir, dirsize, 2, prefix.c_str()), 1);
    const std::string block =
        "BEGIN PACK\n+ maps\\e1m1.bsp = maps\\e1m1.bsp\n+ gfx\\a.lmp = gfx\\a.lmp\nEND PACK\n";
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"), block + block);
    EXPECT_EQ(ReadFile(prefix + "/gfx/a.lmp"), Data20);
    EXPECT_EQ(ReadFile(prefix + "/maps/e1m1.bsp"), Data10);
}

// No prefix, or an empty one, is the current directory; a prefix that ends
// in '\' gets no second one.
TEST_F(UnPACKFileTest, PrefixForms) {
    struct Case {
        const char* prefix;
        std::string shown;  // the index path as printed
        std::string dir;    // where the files land, relative to the cwd
    };
    // A '\' inside the prefix is a separator on disk too, so "two\deep" puts the files in
    // two/deep.
    const Case cases[] = {
        {nullptr, ".\\Index.txt", "."},
        {"", ".\\Index.txt", "."},
        {"out", "out\\Index.txt", "out"},
        {"out\\", "out\\Index.txt", "out"},
        {"two\\deep", "two\\deep\\Index.txt", "two/deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix ? c.prefix : "(null)");
        // Each case runs in a fresh current directory, so relative prefixes land where the checks
        // look.
        TempDir cwd;
        ScopedChdir in(cwd.path());
        std::string report = Capture([&](FILE* r) {
            EXPECT_EQ(UnPACKFile(r, pak, Start, dir, dirsize, 0, c.prefix), 1);
        });
        std::string shownDir = c.shown.substr(0, c.shown.size() - std::strlen("Index.txt"));
        EXPECT_EQ(report, "Creating index file " + c.shown + "\nSaving     10 bytes to " +
                              shownDir + "maps\\e1m1.bsp\n");
        EXPECT_EQ(ReadFile(c.dir + "/Index.txt"),
                  "BEGIN PACK\n+ maps\\e1m1.bsp = maps\\e1m1.bsp\nEND PACK\n");
        EXPECT_EQ(ReadFile(c.dir + "/maps/e1m1.bsp"), Data10);
    }
}

// Entry names come from the file: none may place a file outside the prefix.
// The prefix lies two levels down in `root`, so that one or two ".." would
// land in a directory the test looks at.
TEST_F(UnPACKFileTest, NamesThatWouldLeaveThePrefixAreRefused) {
    // Refused here: names that start with a separator, a letter followed by a colon, and any ".."
    // component reached through either separator.
    Names refused = {
        "/abs.bin",       "\\abs.bin",          "c:evil.bin",        "Z:\\evil.bin",
        "..",             "..\\up.bin",         "../up.bin",         "a\\..\\..\\up.bin",
        "a/../../up.bin", "a\\..",              "a/b/../../../up.bin", "a:",
    };
#ifdef _WIN32
    // Names Windows would store under another name ("a." as "a") or as a
    // stream of another file ("1:x.bin" in the file "1").
    for (const char* name : {"a.", "a..\\b.bin", "a/...\\b.bin", "1:x.bin", "nul.bin"})
        refused.push_back(name);
#endif
    // A refused name must leave exactly nest/out/Index.txt holding only "BEGIN PACK", no other
    // file under root, and no extra open file descriptor.
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        TempDir root;
        std::string p = root / "nest/out";
        // Offset 12 and size 5 point at the first five data bytes, "01234".
        PACKDirectory bad = Entry(name, 12, 5);
        std::size_t fds = OpenFds();
        std::string report = Capture([&](FILE* r) {
            EXPECT_EQ(UnPACKFile(r, pak, Start, &bad, 1, 0, p.c_str()), 0);
        });
        EXPECT_EQ(OpenFds(), fds);
        EXPECT_EQ(report, "Creating index file " + p + "\\Index.txt\n");
        EXPECT_EQ(ReadFile(p + "/Index.txt"), "BEGIN PACK\n");
        EXPECT_EQ(ListDir(root.path()), Names{"nest"});
        EXPECT_EQ(ListDir(root / "nest"), Names{"out"});
        EXPECT_EQ(ListDir(p), Names{"Index.txt"});
    }

    // Dots that are not a ".." component, and a colon after a digit.
    struct Kept {
        const char* name;
        const char* file;
    };
    // On systems other than Windows, these names are kept as written, with '\' turned into '/'.
    const Kept kept[] = {
        {"..a.bin", "..a.bin"},
        {".a", ".a"},
#ifndef _WIN32
        {"a.", "a."},
        {"a..\\b.bin", "a../b.bin"},
        {"a/...\\b.bin", "a/.../b.bin"},
        {"1:x.bin", "1:x.bin"},
#endif
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.name);
        TempDir root;
        std::string p = root / "out";
        PACKDirectory good = Entry(k.name, 12, 5);
        // Kept names extract normally and stay inside out.
        EXPECT_EQ(UnPACKFile(nullptr, pak, Start, &good, 1, 0, p.c_str()), 1);
        EXPECT_EQ(ReadFile(p + "/" + k.file), "01234");
        EXPECT_EQ(ListDir(root.path()), Names{"out"});
    }
}

// good.bin, at offset 0 with size 4, copies the PACK's own magic. Refusing the second name stops
// the loop, so later.bin is never made and the index gets no END line.
TEST_F(UnPACKFileTest, RefusalMidwayKeepsWhatWasDone) {
    PACKDirectory three[] = {Entry("good.bin", 0, 4), Entry("..\\bad.bin", 0, 4),
                             Entry("later.bin", 0, 4)};
    std::size_t fds = OpenFds();
    std::string report = Capture([&](FILE* r) {
        EXPECT_EQ(UnPACKFile(r, pak, Start, three, 3, 3, prefix.c_str()), 0);
    });
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(report, "Creating index file " + prefix + "\\Index.txt\nSaving      4 bytes to " +
                          prefix + "\\good.bin\n");
    EXPECT_EQ(ReadFile(prefix + "/Index.txt"), "BEGIN PACK\n+ good.bin = good.bin\n");
    EXPECT_EQ(ListDir(prefix), (Names{"Index.txt", "good.bin"}));
    EXPECT_EQ(ReadFile(prefix + "/good.bin"), "PACK");
    EXPECT_EQ(ListDir(out.path()), Names{"out"});
}

// Each case checks for result 0, no leaked descriptor, and an index holding exactly what was
// written before the failure.
TEST_F(UnPACKFileTest, FailuresCloseWhatWasOpened) {
    WriteFile(out / "blocker", "a file where a directory should be");
    WriteFile(prefix + "/blocker", "again");
    const std::string p = prefix;
    struct Case {
        const char* what;
        std::string prefix;
        PACKDirectory entry;
        std::string index;  // "" when there is none
        Names top;          // what `out` holds afterwards
    };
    // For "data past the end", 30 + 200 runs beyond the archive, so the index line is already
    // written when the copy fails.
    const Case cases[] = {
        {"index cannot be opened", out / "blocker", Entry("x.bin", 0, 1), "", {"blocker", "out"}},
        {"entry cannot be opened", p, Entry("blocker\\x.bin", 0, 1), "BEGIN PACK\n",
         {"blocker", "out"}},
        {"entry name is empty", p, Entry("", 0, 1), "BEGIN PACK\n", {"blocker", "out"}},
        {"data past the end", p, Entry("big.bin", 30, 200),
         "BEGIN PACK\n+ big.bin = big.bin\n", {"blocker", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index is removed before each case, so its presence reflects only this run.
        std::filesystem::remove(p + "/Index.txt");
        PACKDirectory entry = c.entry;
        std::size_t fds = OpenFds();
        EXPECT_EQ(UnPACKFile(nullptr, pak, Start, &entry, 1, 0, c.prefix.c_str()), 0);
        EXPECT_EQ(OpenFds(), fds);
        bool ok = false;
        std::string index = ReadFile(p + "/Index.txt", &ok);
        EXPECT_EQ(ok, !c.index.empty());
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(ListDir(out.path()), c.top);
    }
    // The short piece was never written, but the file was made and closed.
    bool made = false;
    // big.bin exists but is empty, because its copy failed after the file was opened.
    EXPECT_EQ(ReadFile(p + "/big.bin", &made), "");
    EXPECT_TRUE(made);

    TempDir cwd;
    ScopedChdir in(cwd.path());
    PACKDirectory one = Entry("x.bin", 0, 1);
    // A null archive, a null directory or zero entries are refused before anything is created in
    // the current directory.
    EXPECT_EQ(UnPACKFile(stdout, nullptr, Start, dir, dirsize, 2, nullptr), 0);
    EXPECT_EQ(UnPACKFile(stdout, pak, Start, nullptr, dirsize, 2, nullptr), 0);
    EXPECT_EQ(UnPACKFile(stdout, pak, Start, &one, 0, 2, nullptr), 0);
    EXPECT_TRUE(ListDir(cwd.path()).empty());
}

}  // namespace
