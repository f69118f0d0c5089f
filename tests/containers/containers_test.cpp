// The containers library called directly: the map header reader, the lump
// check, the PACK header check, the ARCHIVE:ENTRY splitter, the finder of
// entries, the zip reader, the judge of names to write, and the rebuilt map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapedit.h"
#include "mapfixtures.h"
#include "mapforms.h"
#include "mapsource.h"
#include "pack.h"
#include "safepath.h"
#include "testutil.h"
#include "ziparchive.h"
#include "zipfixtures.h"

namespace {

using testutil::Bytes;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(MapHeader, EveryFormWithItsWholeDirectory) {
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, "{\n}\n");
        MapHeader h;
        std::string error;
        ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error)) << error;
        EXPECT_EQ(form.name, MapFormName(h));
        ASSERT_EQ(form.lumps, h.lumpcount);
        EXPECT_EQ(form.head.size() + 8 * form.lumps, h.headerbytes);
        const auto dir = pakfix::Directory(form, map);
        for (unsigned i = 0; i < form.lumps; ++i) {
            EXPECT_EQ(dir[i].offset, h.lumps[i].offset) << i;
            EXPECT_EQ(dir[i].size, h.lumps[i].size) << i;
        }
        EXPECT_TRUE(CheckMapLumps(h, map.size(), &error)) << error;
        EXPECT_FALSE(CheckMapLumps(h, map.size() - 1, &error));

        // One byte short of the directory.
        EXPECT_FALSE(ReadMapHeader(U(map), h.headerbytes - 1, &h, &error));
        EXPECT_NE(std::string::npos, error.find("map header cut short")) << error;
    }
}

TEST(MapHeader, UnknownFormsNameWhatWasFound) {
    struct Case {
        std::string bytes, message;
    };
    const Case cases[] = {
        {"PACK" + std::string(200, '\0'), "not a map of a known form (first bytes \"PACK\")"},
        {Bytes().U32(31).Raw(std::string(200, '\0')).b, "not a map of a known form (first bytes version 31)"},
        {"IBSP" + Bytes().U32(47).Raw(std::string(200, '\0')).b,
         "IBSP version 47 is not a map form pakbsp reads (38 and 46 are)"},
        {"IBS", "too short for a map (3 bytes)"},
        {"IBSP\x26", "map header cut short (5 bytes)"},
    };
    for (const Case& c : cases) {
        MapHeader h;
        std::string error;
        EXPECT_FALSE(ReadMapHeader(U(c.bytes), c.bytes.size(), &h, &error));
        EXPECT_EQ(c.message, error);
    }
}

TEST(MapHeader, LumpEndsAreAddedIn64Bits) {
    MapHeader h{};
    h.lumpcount = 2;
    h.lumps[1] = {0xFFFFFFF0u, 0x20u};  // wraps to 0x10 in 32 bits
    std::string error;
    EXPECT_FALSE(CheckMapLumps(h, 100, &error));
    EXPECT_EQ("lump 1 (offset 4294967280, size 32) runs past the end of the map (100 bytes)", error);
    // An empty lump may point at the very end, not past it.
    h.lumps[1] = {100, 0};
    EXPECT_TRUE(CheckMapLumps(h, 100, &error));
    h.lumps[1] = {101, 0};
    EXPECT_FALSE(CheckMapLumps(h, 100, &error));
}

TEST(MapArgument, SplitsAtTheFirstArchiveName) {
    struct Case {
        const char* arg;
        bool split;
        const char* archive;
        const char* entry;
    };
    const Case cases[] = {
        {"pak0.pak:maps/e1m1.bsp", true, "pak0.pak", "maps/e1m1.bsp"},
        {"id1/PAK0.PAK:e1m1.bsp", true, "id1/PAK0.PAK", "e1m1.bsp"},
        {"a.pak:b.pak:c.bsp", true, "a.pak", "b.pak:c.bsp"},
        {"maps/e1m1.bsp", false, "", ""},
        {"pak0.pak:", false, "", ""},
        {"baseoa/Z.PK3:maps/oacmpdm1.bsp", true, "baseoa/Z.PK3", "maps/oacmpdm1.bsp"},
        {"a.pkz:m", true, "a.pkz", "m"},
        {"a.dpk:m", true, "a.dpk", "m"},
        {"a.zip:m", true, "a.zip", "m"},
        {"a.pk4:m", false, "", ""},  // Doom 3's maps are no BSP
        {"a.pk3.pak:m", true, "a.pk3.pak", "m"},
        {"pak0.pak", false, "", ""},
        {"x.paks:y", false, "", ""},
        {".pak:y", true, ".pak", "y"},
    };
    for (const Case& c : cases) {
        std::string archive, entry;
        EXPECT_EQ(c.split, SplitMapArgument(c.arg, &archive, &entry)) << c.arg;
        if (c.split) {
            EXPECT_EQ(c.archive, archive) << c.arg;
            EXPECT_EQ(c.entry, entry) << c.arg;
        }
    }
}

TEST(SafePath, RefusesNamesThatLeaveTheFolder) {
    testutil::TempDir t;
    const std::string dir = t / "out";
    testutil::WriteFile(dir + "/file", "x");
    std::filesystem::create_directories(dir + "/sub");
    std::filesystem::create_directories(t / "elsewhere");
    std::filesystem::create_symlink(t / "elsewhere", dir + "/link");
    std::filesystem::create_symlink(t / "elsewhere/target", dir + "/dangling");
    const std::pair<const char*, std::string> cases[] = {
        {"maps/e1m1.bsp", ""},
        {"sub/new/x", ""},
        {"file", ""},  // an existing plain file is overwritten
        {"./a//b", ""},
        {"", "empty name"},
        {"/etc/passwd", "absolute name"},
        {"\\x", "absolute name"},
        {"c:x", "name with a drive"},
        {"../x", "name climbs out of the folder with \"..\""},
        {"a\\..\\..\\x", "name climbs out of the folder with \"..\""},
        {"a/\nb", "name holds a control character"},
        {"maps/", "name without a file name"},
        {"maps/.", "name without a file name"},
        {"link/x", dir + "/link is a symbolic link"},
        {"dangling", dir + "/dangling is a symbolic link"},
        {"file/x", dir + "/file is not a folder"},
        {"sub", dir + "/sub is a folder"},
    };
    for (const auto& [name, why] : cases) EXPECT_EQ(why, RefusedTarget(dir, name)) << name;
    EXPECT_EQ("a/b", NormalName("./a//b"));

    // A folder entry (a zip's "maps/") may end in a separator and exist.
    const std::pair<const char*, std::string> folders[] = {
        {"maps/", ""},
        {"sub/", ""},
        {"sub\\", ""},
        {"/", "absolute name"},
        {"../x/", "name climbs out of the folder with \"..\""},
        {"file/", dir + "/file is not a folder"},
        {"link/", dir + "/link is a symbolic link"},
    };
    for (const auto& [name, why] : folders) EXPECT_EQ(why, RefusedTarget(dir, name, true)) << name;
}

// A letter and a colon name a drive on the systems the archives come from;
// the characters beside the letters in ASCII do not.
TEST(SafePath, DriveNames) {
    const std::pair<const char*, bool> cases[] = {
        {"a:", true}, {"a:x", true}, {"z:x", true}, {"A:x", true}, {"Z:x", true},
        {"@:x", false}, {"[:x", false}, {"`:x", false}, {"{:x", false}, {"ab:x", false},
    };
    for (const auto& [name, drive] : cases)
        EXPECT_EQ(drive ? "name with a drive" : "", RefusedTarget("/nonexistent-enttools-folder", name)) << name;
}

// An archive of names only, for the finder.
class Names : public Archive {
public:
    explicit Names(std::vector<std::string> n) : names(std::move(n)) {}
    ArchiveKind Kind() const override { return ArchiveKind::Zip; }
    unsigned Count() const override { return static_cast<unsigned>(names.size()); }
    std::string Name(unsigned i) const override { return names[i]; }
    std::uint64_t Size(unsigned) const override { return 0; }
    bool Read(unsigned, std::uint64_t, std::uint64_t, std::string*, std::string*) override { return false; }
    FILE* PlainData(unsigned, std::uint64_t*) override { return nullptr; }
    bool WriteReplaced(const std::string&, unsigned, std::string_view, std::string*, std::string*) override {
        return false;
    }

private:
    std::vector<std::string> names;
};

TEST(FindEntry, WholeNamesThenBaseNamesAndNoGuessing) {
    const Names archive({"maps/e1m1.bsp", "MAPS\\E1M2.BSP", "readme.txt", "docs/readme.txt", "maps/start.bsp",
                         "maps/dm/start.bsp", "x/dup.bsp", "X/DUP.BSP"});
    struct Case {
        const char* sought;
        int index;  // -1: refused
        const char* error;
    };
    const Case cases[] = {
        {"maps/e1m1.bsp", 0, ""},
        {"MAPS\\e1m1.BSP", 0, ""},
        {"e1m1.bsp", 0, ""},
        {"maps/e1m2.bsp", 1, ""},
        {"E1M2.bsp", 1, ""},
        {"readme.txt", 2, ""},  // a whole name before base names
        {"maps/dm/start.bsp", 5, ""},
        {"dm/start.bsp", -1, "no entry \"dm/start.bsp\""},  // a folder part means the whole name
        {"e1m3.bsp", -1, "no entry \"e1m3.bsp\""},
        {"start.bsp", -1, "\"start.bsp\" names 2 entries: \"maps/start.bsp\" \"maps/dm/start.bsp\"; give the whole name of one"},
        {"x/dup.bsp", -1, "\"x/dup.bsp\" names 2 entries: \"x/dup.bsp\" \"X/DUP.BSP\"; give the whole name of one"},
        {"", -1, "no entry \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sought);
        unsigned index = 99;
        std::string error;
        EXPECT_EQ(c.index >= 0, FindEntry(archive, c.sought, &index, &error));
        if (c.index >= 0) {
            EXPECT_EQ(static_cast<unsigned>(c.index), index);
        }
        EXPECT_EQ(c.error, error);
    }
}

// Reads on from where the last one ended, back to the start, and to the
// end, where the CRC is checked.
TEST(ZipArchive, ReadsAnyRangeOfADeflatedEntry) {
    std::string data;
    for (std::uint32_t x = 7; data.size() < 200000; x = x * 69069u + 1u) data += static_cast<char>('a' + (x >> 28));
    testutil::TempDir t;
    testutil::WriteFile(t / "x.pk3", zipfix::Libzip({{"a.txt", "A"}, {"big.bin", data}}));
    ZipArchive zip;
    std::string error, bytes;
    ASSERT_TRUE(zip.Open(t / "x.pk3", &error)) << error;
    ASSERT_EQ(2u, zip.Count());
    EXPECT_EQ(data.size(), zip.Size(1));
    EXPECT_EQ(8u, zip.Method(1));
    const std::pair<std::uint64_t, std::uint64_t> reads[] = {
        {100, 50}, {150, 70000}, {10, 5}, {199990, 10}, {0, 200000}, {199999, 1}, {0, 0}};
    for (const auto& [at, size] : reads) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(zip.Read(1, at, size, &bytes, &error)) << error;
        EXPECT_TRUE(data.substr(at, size) == bytes);
    }
    ASSERT_TRUE(zip.Read(0, 0, 1, &bytes, &error)) << error;
    EXPECT_EQ("A", bytes);
    EXPECT_FALSE(zip.Read(1, 199999, 2, &bytes, &error));
    EXPECT_EQ("cannot read past the end of entry \"big.bin\"", error);
}

// Every lump but the entities byte for byte the same, each at an offset of
// the same alignment as before; the entities the new text and its NUL.
void ExpectRebuilt(const pakfix::Form& form, const std::string& before, const std::string& after,
                   const std::string& text) {
    EXPECT_EQ(text + '\0', pakfix::LumpBytes(form, after, 0));
    const auto olddir = pakfix::Directory(form, before);
    const auto newdir = pakfix::Directory(form, after);
    EXPECT_EQ(olddir[0].offset, newdir[0].offset);
    for (unsigned i = 1; i < form.lumps; ++i) {
        EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, after, i)) << i;
        EXPECT_EQ(olddir[i].offset % 4, newdir[i].offset % 4) << i;
    }
    EXPECT_EQ(before.substr(0, form.head.size()), after.substr(0, form.head.size()));
}

TEST(ReplaceEntities, LongerSameAndShorterTextsInEveryForm) {
    const std::string old = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, old);
        MapHeader h;
        std::string error, out;
        ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error));

        ASSERT_TRUE(ReplaceEntitiesLump(map, h, old, &out, &error)) << error;
        EXPECT_EQ(map, out);

        // Shorter: in place, the rest of the old lump zeroed, the file's layout kept.
        const std::string shorter = "{\n}\n";
        ASSERT_TRUE(ReplaceEntitiesLump(map, h, shorter, &out, &error)) << error;
        ExpectRebuilt(form, map, out, shorter);
        EXPECT_EQ(map.size(), out.size());
        const auto dir = pakfix::Directory(form, map);
        EXPECT_EQ(std::string(old.size() - shorter.size(), '\0'),
                  out.substr(dir[0].offset + shorter.size() + 1, old.size() - shorter.size()));
        for (unsigned i = 1; i < form.lumps; ++i)
            EXPECT_EQ(dir[i].offset, pakfix::Directory(form, out)[i].offset);

        // Longer by amounts of every remainder modulo 4.
        for (std::size_t extra : {1u, 2u, 3u, 4u, 37u}) {
            const std::string longer = old + std::string(extra, 'x');
            ASSERT_TRUE(ReplaceEntitiesLump(map, h, longer, &out, &error)) << error;
            ExpectRebuilt(form, map, out, longer);
        }
    }
}

TEST(ReplaceEntities, RefusesLumpsThatShareBytes) {
    const pakfix::Form& form = pakfix::Forms()[0];
    std::string map = pakfix::Map(form, "{\n}\n");
    MapHeader h;
    std::string error, out;
    ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error));
    MapHeader overlap = h;
    overlap.lumps[3].offset = h.lumps[0].offset + 1;
    EXPECT_FALSE(ReplaceEntitiesLump(map, overlap, "{}", &out, &error));
    EXPECT_EQ("lump 3 overlaps the entities lump", error);
    MapHeader inheader = h;
    inheader.lumps[0].offset = 8;
    EXPECT_FALSE(ReplaceEntitiesLump(map, inheader, "{}", &out, &error));
    EXPECT_EQ("the entities lump overlaps the map header", error);
    // Rewriting the directory would change a lump that lies over it.
    MapHeader overdirectory = h;
    overdirectory.lumps[5] = {3, 13};
    EXPECT_FALSE(ReplaceEntitiesLump(map, overdirectory, "{}", &out, &error));
    EXPECT_EQ("lump 5 overlaps the map header", error);
}

TEST(PackHeader, ChecksTheDirectoryAgainstTheFile) {
    struct Case {
        std::string bytes;
        std::uint64_t length;
        const char* message;
    };
    const Case cases[] = {
        {"PACX", 100, "not a PACK archive"},
        {"PACK\x0c", 100, "PACK header cut short (5 bytes of 12)"},
        {Bytes().Raw("PACK").U32(12).U32(63).b, 100, "the directory holds no entry"},
        {Bytes().Raw("PACK").U32(12).U32(65536 * 64).b, 1u << 30,
         "the directory holds 65536 entries, more than the 65535 that can be read"},
        {Bytes().Raw("PACK").U32(0xFFFFFFF0u).U32(64).b, 100,
         "the directory (offset 4294967280, size 64) runs past the end of the file (100 bytes)"},
        {Bytes().Raw("PACK").U32(12).U32(65).b, 76, ""},  // the odd byte is never read
    };
    for (const Case& c : cases) {
        std::uint32_t ofs, len;
        std::string error;
        EXPECT_EQ(*c.message == '\0', CheckPACKHeader(U(c.bytes), c.bytes.size(), c.length, &ofs, &len, &error));
        EXPECT_EQ(c.message, error);
    }
}

// An entry whose data share bytes with the header: new data cannot take
// that place and go to the end, but the old data back must still give the
// same file (a finding of fuzz_pakbsp_rewrite).
TEST(PackArchive, TheSameDataGiveTheSameFileWhereThePlaceIsShared) {
    testutil::TempDir t;
    std::string pak = testutil::Pack({{"a.txt", "hello"}});
    pak.replace(pak.size() - 8, 8, Bytes().U32(0).U32(12).b);  // entry 0: the header itself
    testutil::WriteFile(t / "x.pak", pak);
    PackArchive archive;
    std::string error, who;
    ASSERT_TRUE(archive.Open(t / "x.pak", &error)) << error;
    ASSERT_TRUE(archive.WriteReplaced(t / "same.pak", 0, pak.substr(0, 12), &who, &error)) << error;
    EXPECT_EQ(pak, testutil::ReadFile(t / "same.pak"));
    ASSERT_TRUE(archive.WriteReplaced(t / "new.pak", 0, "PACK-new", &who, &error)) << error;
    const std::string moved = testutil::ReadFile(t / "new.pak");
    EXPECT_EQ(pak.substr(0, pak.size() - 8), moved.substr(0, pak.size() - 8));  // the header kept
    EXPECT_EQ(Bytes().U32(static_cast<std::uint32_t>(pak.size())).U32(8).b, moved.substr(pak.size() - 8, 8));
    EXPECT_EQ("PACK-new", moved.substr(pak.size()));
}

}  // namespace
