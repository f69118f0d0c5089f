/*
 * Checks ReadBSPDirectory against small files written to a temporary directory. ReadDir writes the
 * bytes, reopens them and calls the reader at a given offset. It records whether a directory came
 * back, the count, the first lump's offset and size, and where the file position ended. A
 * version-29 header and an "IBSP" header with version 38 each give one lump at any offset.
 * Foreign, short or unreachable input gives null with count 0, and an IBSP version other than 38
 * exits with code 5.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extractor.h"
#include "testutil.h"

namespace {

using testutil::Bytes;

struct DirResult {
    bool found;
    unsigned count;
    std::uint32_t offset, size;
    long pos;  // file position afterwards
};

DirResult ReadDir(const std::string& bytes, unsigned long offset) {
    testutil::TempDir tmp;
    testutil::WriteFile(tmp / "f", bytes);
    FILE* f = std::fopen((tmp / "f").c_str(), "rb");
    // Preset to 99, so a reader that never stored the count would be noticed.
    unsigned count = 99;
    BSPDirectory* dir = ReadBSPDirectory(f, offset, &count);
    // ftell shows how far the reader went. That is 12 bytes past the offset for version 29
    // (version, lump offset, size) and 16 for IBSP.
    DirResult r{dir != nullptr, count, dir ? dir[0].offset : 0, dir ? dir[0].size : 0,
                std::ftell(f)};
    QFree(dir);
    std::fclose(f);
    return r;
}

TEST(ReadBSPDirectory, BothFormsAtAnyOffset) {
    const std::string v29 = Bytes().U32(29).U32(0x1234).U32(77).b;
    const std::string ibsp = Bytes().Raw("IBSP").U32(38).U32(0x4321).U32(88).b;
    const std::string junk(13, 'j');
    struct Case {
        std::string bytes;
        unsigned long offset;
        std::uint32_t lumpofs, lumplen;
        long pos;
    };
    // With 13 junk bytes ahead, an IBSP read ends at 13 + 16 = 29, and the trailing junk is never
    // touched.
    const Case cases[] = {
        {v29, 0, 0x1234, 77, 12},
        {ibsp, 0, 0x4321, 88, 16},
        {junk + v29, 13, 0x1234, 77, 25},
        {junk + ibsp + junk, 13, 0x4321, 88, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        DirResult r = ReadDir(c.bytes, c.offset);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(1u, r.count);
        EXPECT_EQ(c.lumpofs, r.offset);
        EXPECT_EQ(c.lumplen, r.size);
        EXPECT_EQ(c.pos, r.pos);
    }
}

TEST(ReadBSPDirectory, ForeignOrShortInputGivesNothing) {
    const std::string cases[] = {
        Bytes().Raw("PACK").U32(12).U32(0).b,
        Bytes().U32(30).U32(0).U32(0).b,                    // not version 29
        Bytes().U32(29).U32(0).Raw("\1\0").b,               // 10 bytes: entry incomplete
        Bytes().Raw("IBSP").Raw("\x26\0").b,                // version unreadable
        Bytes().Raw("IBSP").U32(38).U32(8).b,               // entry incomplete
        std::string("\x1D\0", 2),
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        DirResult r = ReadDir(bytes, 0);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(0u, r.count);
    }
    // An offset past the end of the file.
    EXPECT_FALSE(ReadDir(Bytes().U32(29).U32(0).U32(0).b, 100).found);
    unsigned count = 7;
    // A null file is accepted as input: the result is null and the count is still zeroed.
    EXPECT_EQ(nullptr, ReadBSPDirectory(nullptr, 0, &count));
    EXPECT_EQ(0u, count);
}

TEST(ReadBSPDirectory, Quake2VersionOtherThan38IsFatal) {
    // The message itself is checked end to end, where standard output is seen.
    EXPECT_EXIT(ReadDir(Bytes().Raw("IBSP").U32(46).U32(0).U32(0).b, 0),
                ::testing::ExitedWithCode(5), "");
}

}  // namespace
