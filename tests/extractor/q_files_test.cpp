/*
 * Tests for the extractor's file helpers: path parsing (base name, extension, extension change,
 * separator conversion), directory creation, size and seek queries, chunked read, write and copy
 * transfers, and header-magic detection. Case tables run each input under SCOPED_TRACE so a
 * failing row names its path. Tests that take relative paths run inside a fresh temporary
 * directory through the InTempDir fixture. The transfer tests pick sizes around 32768-byte
 * multiples, and the expected short copy of 65536 bytes matches pieces of that size.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "extractor.h"
#include "testutil.h"

namespace {

using testutil::TempDir;

// Maps a null result to "(none)" so that null and text results compare as std::string values in
// the same case tables.
std::string Str(const char* s) { return s ? s : "(none)"; }

// Both '/' and '\\' split off the base name, but "c:e1m1.bsp" stays whole because ':' is no
// separator; a trailing separator, as in "maps/", leaves an empty name.
TEST(GetBaseName, EitherSeparatorButNotTheColon) {
    struct Case {
        const char* path;
        const char* base;
    };
    const Case cases[] = {
        {"e1m1.bsp", "e1m1.bsp"},     {"maps/e1m1.bsp", "e1m1.bsp"},
        {"c:\\q\\e1m1.bsp", "e1m1.bsp"}, {"a\\b/c", "c"},
        {"c:e1m1.bsp", "c:e1m1.bsp"}, {"maps/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.base, Str(GetBaseName(c.path)));
    }
    EXPECT_EQ(nullptr, GetBaseName(static_cast<const char*>(nullptr)));
}

// The extension is what follows the last '.', and it counts only if it has at most three
// characters: "e1m1.bspx" has none, while "e1m1." gives the empty string. A later '\\' drops the
// candidate, so "dir.x\\name" has none, but "dir.x/y" yields "x/y" because that text is three
// characters long.
TEST(GetFileExtension, OnlyBackslashClearsAndFourCharactersIsNone) {
    struct Case {
        const char* path;
        const char* ext;
    };
    const Case cases[] = {
        {"e1m1.bsp", "bsp"},
        {"e1m1.", ""},
        {"e1m1.bspx", "(none)"},
        {"e1m1", "(none)"},
        {"c:\\quake.dir\\e1m1", "(none)"},
        {"dir.x\\name", "(none)"},
        {"dir.x/y", "x/y"},  // '/' does not clear the candidate
        {"a.b.c", "c"},
        {".bsp", "bsp"},
        {"a.bs.p", "p"},
        {"maps/e1m1.bsp", "bsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.ext, Str(GetFileExtension(c.path)));
    }
}

// With a null old extension, any extension is replaced or one is appended. With an old extension
// given, it must match without regard to case, or the result is null. A null new extension gives
// null, and every non-null result is released with QFree.
TEST(ChangeFileExtension, OldExtensionIgnoresCase) {
    struct Case {
        const char* path;
        const char* oldext;
        const char* newext;
        const char* result;
    };
    const Case cases[] = {
        {"E1M1.BSP", nullptr, "ent", "E1M1.ent"},
        {"start", nullptr, "ent", "start.ent"},
        {"e1m1.BSP", "bsp", "ent", "e1m1.ent"},
        {"e1m1.BSP", "pak", "ent", "(none)"},
        {"e1m1", "bsp", "ent", "(none)"},
        {"e1m1", nullptr, "ent", "e1m1.ent"},
        {"e1m1.", nullptr, "ent", "e1m1.ent"},
        {"maps\\x.y\\e1m1", nullptr, "ent", "maps\\x.y\\e1m1.ent"},
        {"e1m1.bsp", nullptr, nullptr, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char* r = ChangeFileExtension(c.path, c.oldext, c.newext);
        EXPECT_EQ(c.result, Str(r));
        QFree(r);
    }
}

// Both converters rewrite the buffer they are given and return it, so each needs its own writable
// copy of the path; a null path ends the process with exit code 5.
TEST(FilePathConversion, BothDirectionsInPlace) {
    char a[] = "maps/sub\\e1m1.bsp";
    EXPECT_STREQ("maps\\sub\\e1m1.bsp", ConvertFilePath(a));
    char b[] = "maps/sub\\e1m1.bsp";
    EXPECT_STREQ("maps/sub/e1m1.bsp", UNIXifyFilePath(b));
    EXPECT_EXIT(ConvertFilePath(nullptr), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(UNIXifyFilePath(nullptr), ::testing::ExitedWithCode(5), "");
}

class InTempDir : public ::testing::Test {
protected:
    TempDir tmp;
    // Every TEST_F on this fixture resolves relative names such as "five" and "maps" inside tmp.
    testutil::ScopedChdir in{tmp.path()};  // after tmp: leaves it before it goes
};

using CreatePathToFileTest = InTempDir;

// Each component before the last separator becomes a directory, and either separator splits
// components. The final component, "e1m1.bsp" here, is never created.
TEST_F(CreatePathToFileTest, MakesEveryDirectoryButTheLast) {
    CreatePathToFile("maps/sub\\e1m1.bsp");
    EXPECT_EQ((std::vector<std::string>{"maps"}), testutil::ListDir(tmp.path()));
    EXPECT_EQ((std::vector<std::string>{"sub"}), testutil::ListDir(tmp / "maps"));
    EXPECT_TRUE(testutil::ListDir(tmp / "maps/sub").empty());
    // Existing directories are no failure.
    CreatePathToFile("maps\\sub\\other\\x");
    EXPECT_EQ((std::vector<std::string>{"other"}), testutil::ListDir(tmp / "maps/sub"));
    // A path with no separator has no directory part, so nothing new appears.
    CreatePathToFile("plainfile");
    EXPECT_EQ((std::vector<std::string>{"maps"}), testutil::ListDir(tmp.path()));
}

TEST_F(CreatePathToFileTest, ExistsAndGetFileSize) {
    testutil::WriteFile(tmp / "five", "12345");
    EXPECT_EQ(1, Exists("five"));
    EXPECT_EQ(0, Exists("missing"));
    FILE* f = std::fopen("five", "rb");
    ASSERT_NE(nullptr, f);
    std::fgetc(f);
    // The size is 5 even though one byte was already read, so the size does not depend on the
    // current position.
    EXPECT_EQ(5, GetFileSize(f));
    EXPECT_EQ('1', std::fgetc(f));  // left at the start
    std::fclose(f);
    // A null stream reports size 0, just as an empty file does.
    EXPECT_EQ(0, GetFileSize(nullptr));
    testutil::WriteFile(tmp / "empty", "");
    testutil::File empty(std::fopen("empty", "rb"));
    ASSERT_NE(nullptr, empty.f);
    EXPECT_EQ(0, GetFileSize(empty.f));
}

TEST_F(CreatePathToFileTest, SeekToStopsAtTheLargestOffset) {
    testutil::WriteFile(tmp / "f", "abc");
    testutil::File f(std::fopen("f", "rb"));
    ASSERT_NE(nullptr, f.f);
    // A successful seek returns 1, and the next read starts at the requested offset.
    EXPECT_EQ(1, SeekTo(f.f, 2));
    EXPECT_EQ('c', std::fgetc(f.f));
#if ULONG_MAX > 0xFFFFFFFFul
    // Offsets beyond the end and beyond 32 bits succeed, while offsets above INT64_MAX return 0.
    EXPECT_EQ(1, SeekTo(f.f, 1ul << 32));  // past the end and past 32 bits is allowed
    EXPECT_EQ(0, SeekTo(f.f, static_cast<unsigned long>(INT64_MAX) + 1));
    EXPECT_EQ(0, SeekTo(f.f, ~0ul));
#else
    // A 32-bit unsigned long (Windows) reaches 4 GB - 1 at most, past the end
    // and allowed.
    EXPECT_EQ(1, SeekTo(f.f, ~0ul));
#endif
}

// Writes `n` bytes of a repeating pattern and opens them for reading.
FILE* PatternFile(const TempDir& tmp, const char* name, std::size_t n, std::string* bytes) {
    bytes->resize(n);
    // The i / 251 term shifts the pattern once every 251 bytes, so a piece written at the wrong
    // offset would not match; the cast keeps the low byte.
    for (std::size_t i = 0; i < n; ++i) (*bytes)[i] = static_cast<char>(i * 7 + i / 251);
    testutil::WriteFile(tmp / name, *bytes);
    return std::fopen((tmp / name).c_str(), "rb");
}

TEST(Transfers, ReadWriteCopyAtPieceBoundaries) {
    TempDir tmp;
    // The sizes sit on both sides of the 32768 and 65536 boundaries, plus 0 and 1, to cover an
    // empty transfer, a single byte, exact pieces and a partial last piece.
    for (std::size_t n : {0ul, 1ul, 32767ul, 32768ul, 32769ul, 65536ul, 70000ul}) {
        SCOPED_TRACE(n);
        std::string bytes;
        FILE* src = PatternFile(tmp, "src", n, &bytes);
        ASSERT_NE(nullptr, src);
        std::string got(n, '\0');
        EXPECT_EQ(1, ReadBytes(src, got.data(), n));
        EXPECT_EQ(bytes, got);
        char extra;
        EXPECT_EQ(1, ReadBytes(src, &extra, 0));  // a count of 0 always succeeds
        EXPECT_EQ(0, ReadBytes(src, &extra, 1));  // past the end
        // CopyBytes reads from the current position, so the source must be back at its start after
        // the reads above.
        std::rewind(src);

        FILE* copy = std::fopen((tmp / "copy").c_str(), "wb");
        EXPECT_EQ(1, CopyBytes(copy, src, n));
        std::fclose(copy);
        EXPECT_EQ(bytes, testutil::ReadFile(tmp / "copy"));

        FILE* w = std::fopen((tmp / "written").c_str(), "wb");
        EXPECT_EQ(1, WriteBytes(w, bytes.data(), n));
        std::fclose(w);
        EXPECT_EQ(bytes, testutil::ReadFile(tmp / "written"));
        std::fclose(src);
    }
}

// More than one piece cannot hide in the stream's buffer: the write that
// fails is seen, by both writers.
TEST(Transfers, FailedWriteOfSeveralPiecesFails) {
    TempDir tmp;
    std::string bytes;
    for (std::size_t n : {32769ul, 70000ul}) {
        SCOPED_TRACE(n);
        testutil::File src(PatternFile(tmp, "src", n, &bytes));
#ifdef _WIN32
        // No device that is always full: a stream opened for reading fails
        // every write as surely.
        const char* const full_device = "NUL";
        const char* const full_mode = "rb";
#else
        const char* const full_device = "/dev/full";
        const char* const full_mode = "wb";
#endif
        testutil::File full(std::fopen(full_device, full_mode));
        ASSERT_NE(nullptr, full.f);
        EXPECT_EQ(0, WriteBytes(full.f, bytes.data(), n));
        // A second stream is opened so that CopyBytes starts without the error state left by the
        // failed WriteBytes.
        testutil::File full2(std::fopen(full_device, full_mode));
        EXPECT_EQ(0, CopyBytes(full2.f, src.f, n));
    }
}

TEST(Transfers, ShortSourceKeepsTheWholePiecesWritten) {
    TempDir tmp;
    std::string bytes;
    FILE* src = PatternFile(tmp, "src", 70000, &bytes);
    FILE* copy = std::fopen((tmp / "copy").c_str(), "wb");
    // Asking for one byte more than the source holds fails. The file still holds 65536 bytes: the
    // two whole 32768-byte pieces were written, and the short third piece was not.
    EXPECT_EQ(0, CopyBytes(copy, src, 70001));
    std::fclose(copy);
    EXPECT_EQ(bytes.substr(0, 65536), testutil::ReadFile(tmp / "copy"));

    std::rewind(src);
    std::string buf(70001, '\0');
    // A read one byte past the end fails too, even though it stops in the last partial piece.
    EXPECT_EQ(0, ReadBytes(src, buf.data(), 70001));
    std::rewind(src);
    EXPECT_EQ(0, ReadBytes(src, buf.data(), 100000));  // ends inside a whole piece
    std::fclose(src);
}

// ReadMagic looks at the first four bytes only. Fewer than four bytes give MagicReadError, and
// texts must match exactly, so "pack" is not PACK. The "P" codes are accepted only for digits 1 to
// 6.
TEST(ReadMagic, EveryCode) {
    struct Case {
        std::string bytes;
        FileMagic magic;
    };
    const Case cases[] = {
        {"IWADxx", MagicIWAD},
        {"PWAD", MagicPWAD},
        {"PACK\1\2\3", MagicPACK},
        {"WAD2", MagicWAD2},
        {std::string("\x1D\0\0\0", 4), MagicBSP29},
        {"IBSP", MagicIBSP},
        {std::string("\x26\0\0\0", 4), MagicOther},  // version 38 without "IBSP"
        {std::string("\x1D\0\0\1", 4), MagicOther},
        {"IDPO", MagicIDPO},
        {"IDSP", MagicIDSP},
        {"RIFF", MagicRIFF},
        {".snd", MagicSND},
        {"P1ab", MagicPNM1},
        {"P2..", MagicPNM2},
        {"P3..", MagicPNM3},
        {"P4..", MagicPNM4},
        {"P5..", MagicPNM5},
        {"P6xx", MagicPNM6},
        {"P7xx", MagicOther},
        {"P0xx", MagicOther},
        {"BMxx", MagicBMP},
        {"GIF8", MagicGIF},
        {"GIF7", MagicOther},
        {"\x0A\x05\x01\x08", MagicPCX},
        {"\x0A\x05\x01\x07", MagicOther},
        {"pack", MagicOther},  // four-character texts compare exactly
        {"PAC", MagicReadError},
        {"", MagicReadError},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        // PrintToString shows the embedded zero bytes that a plain C string would cut off.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        testutil::WriteFile(tmp / "f", c.bytes);
        FILE* f = std::fopen((tmp / "f").c_str(), "rb");
        EXPECT_EQ(c.magic, ReadMagic(f));
        std::fclose(f);

        FileMagic ftype = MagicOther;
        FILE* g = OpenFileReadMagic((tmp / "f").c_str(), &ftype);
        EXPECT_EQ(c.magic, ftype);
        // OpenFileReadMagic returns null exactly when the magic is MagicReadError; otherwise the
        // stream is left open just after the four magic bytes.
        EXPECT_EQ(c.magic == MagicReadError, g == nullptr);
        if (g) {
            EXPECT_EQ(4, std::ftell(g));  // callers read the header fields next
            std::fclose(g);
        }
    }
    FileMagic ftype = MagicOther;
    // A missing file also reports MagicReadError, through the same out-parameter.
    EXPECT_EQ(nullptr, OpenFileReadMagic((tmp / "missing").c_str(), &ftype));
    EXPECT_EQ(MagicReadError, ftype);
}

TEST(OpenFile, BackslashesReachTheSystemAsSlashes) {
    TempDir tmp;
    testutil::WriteFile(tmp / "maps/e1m1.bsp", std::string("\x1D\0\0\0", 4));
    // The path is built with backslashes, yet the open succeeds, so the separators are converted
    // before the name reaches the system.
    std::string path = tmp.path() + "\\maps\\e1m1.bsp";
    FileMagic ftype;
    FILE* f = OpenFileReadMagic(path.c_str(), &ftype);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(MagicBSP29, ftype);
    std::fclose(f);
}

}  // namespace
