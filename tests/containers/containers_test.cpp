// The containers library called directly: the map header reader, the lump
// check, the PACK header check, the ARCHIVE:ENTRY splitter, the finder of
// entries, the zip reader, the judge of names to write, and the rebuilt map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filebytes.h"
#include "lzmalump.h"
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

std::size_t HeaderBytes(const pakfix::Form& form) { return pakfix::EntryAt(form, form.lumps) + form.after.size(); }

TEST(MapHeader, EveryFormWithItsWholeDirectory) {
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, "{\n}\n");
        MapHeader h;
        std::string error;
        ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error)) << error;
        EXPECT_EQ(form.name, MapFormName(h));
        ASSERT_EQ(form.lumps, h.lumpcount);
        EXPECT_EQ(form.entities, h.form->entities);
        EXPECT_EQ(HeaderBytes(form), h.headerbytes);
        const auto dir = pakfix::Directory(form, map);
        for (unsigned i = 0; i < form.lumps; ++i) {
            EXPECT_EQ(dir[i].offset, h.lumps[i].offset) << i;
            EXPECT_EQ(dir[i].size, h.lumps[i].size) << i;
            EXPECT_EQ(0u, h.unpacked[i]) << i;
        }
        EXPECT_TRUE(CheckMapLumps(h, map.size(), &error)) << error;
        EXPECT_FALSE(CheckMapLumps(h, map.size() - 1, &error));

        // One byte short of the directory.
        EXPECT_FALSE(ReadMapHeader(U(map), h.headerbytes - 1, &h, &error));
        EXPECT_NE(std::string::npos, error.find("map header cut short")) << error;
    }
}

// A row that no fixture reaches is either untested or shadowed by a row
// before it.
TEST(MapHeader, EveryRowOfTheTableIsReached) {
    std::vector<bool> reached(MapFormCount);
    for (const pakfix::Form& form : pakfix::Forms()) {
        const std::string map = pakfix::Map(form, "{\n}\n");
        MapHeader h;
        std::string error;
        if (ReadMapHeader(U(map), map.size(), &h, &error)) reached[static_cast<std::size_t>(h.form - MapForms)] = true;
    }
    for (std::size_t i = 0; i < MapFormCount; ++i)
        EXPECT_TRUE(reached[i]) << MapForms[i].label << " " << MapForms[i].minversion << " (" << MapForms[i].games << ")";
}

// q3map2 writes 18 entries and a marker after the header, so the first lump
// of a Quake 3 map need not follow the directory at once. (The two real
// IBSP 46 maps of the real-data tests are of this kind.)
TEST(MapHeader, Quake3MapOfQ3map2WithItsMarker) {
    const pakfix::Form& q3 = pakfix::FormNamed("IBSP 46");
    pakfix::Form marked = q3;
    marked.after = Bytes().U32(0).U32(0).Raw("I LOVE MY Q3MAP2 2.5.17n on Fri Dec 04 21:44:23 2020\n").b;
    marked.after.append(8, '\0');
    const std::string map = pakfix::Map(marked, "{\n}\n");
    MapHeader h;
    std::string error;
    ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error)) << error;
    EXPECT_EQ("IBSP 46 (Quake 3)", MapFormName(h));
    EXPECT_EQ(17u, h.lumpcount);
    EXPECT_EQ(pakfix::Directory(marked, map)[16].offset, h.lumps[16].offset);
}

TEST(MapHeader, UnknownFormsNameWhatWasFound) {
    struct Case {
        std::string bytes, message;
    };
    const std::string zeros(2000, '\0');
    const Case cases[] = {
        {"PACK" + zeros, "not a map of a known form (first bytes \"PACK\")"},
        {Bytes().U32(31).Raw(zeros).b, "not a map of a known form (first bytes version 31)"},
        {"IBSP" + Bytes().U32(49).Raw(zeros).b,
         "IBSP version 49 is not a known map form (known: 38, 41, 43-48 and 666)"},
        {"VBSP" + Bytes().U32(28).Raw(zeros).b, "VBSP version 28 is not a known map form (known: 17-27)"},
        {"2015" + Bytes().U32(20).Raw(zeros).b, "2015 version 20 is not a known map form (known: 17-19)"},
        {"RBSP" + Bytes().U32(0).Raw(zeros).b, "RBSP version 0 is not a known map form (known: 1)"},
        {"rBSP" + Bytes().U32(29).Raw(zeros).b, "not a map of a known form (first bytes \"rBSP\")"},
        {"IBS", "too short for a map (3 bytes)"},
        {"IBSP\x26", "map header cut short (5 bytes)"},
        {std::string("EF2!\x14\0", 6), "map header cut short (6 bytes)"},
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
    std::vector<std::pair<const char*, std::string>> cases = {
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
        {"file/x", dir + "/file is not a folder"},
        {"sub", dir + "/sub is a folder"},
    };
    std::vector<std::pair<const char*, std::string>> folders = {
        {"maps/", ""},
        {"sub/", ""},
        {"sub\\", ""},
        {"/", "absolute name"},
        {"../x/", "name climbs out of the folder with \"..\""},
        {"file/", dir + "/file is not a folder"},
    };
#ifndef _WIN32  // Wine makes no symbolic links
    std::filesystem::create_symlink(t / "elsewhere", dir + "/link");
    std::filesystem::create_symlink(t / "elsewhere/target", dir + "/dangling");
    cases.insert(cases.end(), {{"link/x", dir + "/link is a symbolic link"},
                               {"dangling", dir + "/dangling is a symbolic link"}});
    folders.push_back({"link/", dir + "/link is a symbolic link"});
#endif
    for (const auto& [name, why] : cases) EXPECT_EQ(why, RefusedTarget(dir, name)) << name;
    EXPECT_EQ("a/b", NormalName("./a//b"));

    // A folder entry (a zip's "maps/") may end in a separator and exist.
    for (const auto& [name, why] : folders) EXPECT_EQ(why, RefusedTarget(dir, name, true)) << name;
}

// A letter and a colon name a drive on the systems the archives come from;
// the characters beside the letters in ASCII do not.
TEST(SafePath, DriveNames) {
    const std::pair<const char*, bool> cases[] = {
        {"a:", true}, {"a:x", true}, {"z:x", true}, {"A:x", true}, {"Z:x", true},
        {"@:x", false}, {"[:x", false}, {"`:x", false}, {"{:x", false}, {"ab:x", false},
    };
#ifndef _WIN32
    const std::string other = "";
#else
    const std::string other = "name holds a character that Windows keeps out of file names";
#endif
    for (const auto& [name, drive] : cases)
        EXPECT_EQ(drive ? "name with a drive" : other, RefusedTarget("/nonexistent-enttools-folder", name)) << name;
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

// A stored entry's data are read straight from the file, wherever its local
// header's extra field and a data descriptor put them; deflated data never.
TEST(ZipArchive, StoredDataLieWhereTheLocalHeaderSays) {
    testutil::TempDir t;
    testutil::WriteFile(t / "hand.pk3",
                        zipfix::Hand({{"maps/a.bsp", "first map", zipfix::Extra(0x5455, "12345"), ""},
                                      {"maps/b.bsp", "second", "", zipfix::Extra(0x7875, "xy"), true},
                                      {"c.txt", "third"}}));
    testutil::WriteFile(t / "libzip.pk3", zipfix::Libzip({{"a.txt", "stored", 0}, {"b.txt", "deflated"}}));
    const std::pair<std::string, std::vector<const char*>> archives[] = {
        {"hand.pk3", {"first map", "second", "third"}}, {"libzip.pk3", {"stored", nullptr}}};
    for (const auto& [name, plain] : archives) {
        SCOPED_TRACE(name);
        ZipArchive zip;
        std::string error, bytes;
        ASSERT_TRUE(zip.Open(t / name, &error)) << error;
        ASSERT_EQ(plain.size(), zip.Count());
        for (unsigned i = 0; i < zip.Count(); ++i) {
            std::uint64_t at = 0;
            FILE* file = zip.PlainData(i, &at);
            EXPECT_EQ(plain[i] != nullptr, file != nullptr) << i;
            if (!file || !plain[i]) continue;
            ASSERT_TRUE(ReadRange(file, at, zip.Size(i), &bytes, &error)) << error;
            EXPECT_EQ(plain[i], bytes);
        }
    }
}

// Every lump but the entities byte for byte the same, each at an offset of
// the same alignment as before; the entities the new text and its NUL; the
// header before the directory, and every field of a Source entry but the
// offset and length, as they were.
void ExpectRebuilt(const pakfix::Form& form, const std::string& before, const std::string& after,
                   const std::string& text) {
    const unsigned e = form.entities;
    EXPECT_EQ(text + '\0', pakfix::LumpBytes(form, after, e));
    const auto olddir = pakfix::Directory(form, before);
    const auto newdir = pakfix::Directory(form, after);
    EXPECT_EQ(olddir[e].offset, newdir[e].offset);
    for (unsigned i = 0; i < form.lumps; ++i) {
        if (i == e) continue;
        EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, after, i)) << i;
        EXPECT_EQ(olddir[i].offset % 4, newdir[i].offset % 4) << i;
    }
    EXPECT_EQ(before.substr(0, form.head.size()), after.substr(0, form.head.size()));
    const std::size_t end = HeaderBytes(form);
    EXPECT_EQ(before.substr(end - form.after.size(), form.after.size()),
              after.substr(end - form.after.size(), form.after.size()));
    if (form.entry == pakfix::Entry::Plain) return;
    const std::size_t version = form.entry == pakfix::Entry::L4D2 ? 0 : 8;
    for (unsigned i = 0; i < form.lumps; ++i) {
        const std::size_t at = pakfix::EntryAt(form, i);
        EXPECT_EQ(before.substr(at + version, 4), after.substr(at + version, 4)) << i;
        EXPECT_EQ(before.substr(at + 12, 4), after.substr(at + 12, 4)) << i;
    }
}

MapHeader HeaderOf(const std::string& map) {
    MapHeader h{};
    std::string error;
    EXPECT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error)) << error;
    return h;
}

TEST(ReplaceEntities, LongerSameAndShorterTextsInEveryForm) {
    const std::string old = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, old);
        const MapHeader h = HeaderOf(map);
        std::string error, out;

        ASSERT_TRUE(ReplaceEntitiesLump(map, h, old, &out, &error)) << error;
        EXPECT_EQ(map, out);

        // Shorter: in place, the rest of the old lump zeroed, the file's layout kept.
        const std::string shorter = "{\n}\n";
        ASSERT_TRUE(ReplaceEntitiesLump(map, h, shorter, &out, &error)) << error;
        ExpectRebuilt(form, map, out, shorter);
        EXPECT_EQ(map.size(), out.size());
        const auto dir = pakfix::Directory(form, map);
        EXPECT_EQ(std::string(old.size() - shorter.size(), '\0'),
                  out.substr(dir[form.entities].offset + shorter.size() + 1, old.size() - shorter.size()));
        for (unsigned i = 0; i < form.lumps; ++i)
            if (i != form.entities) {
                EXPECT_EQ(dir[i].offset, pakfix::Directory(form, out)[i].offset);
            }

        // Longer by amounts of every remainder modulo 4.
        for (std::size_t extra : {1u, 2u, 3u, 4u, 37u}) {
            const std::string longer = old + std::string(extra, 'x');
            ASSERT_TRUE(ReplaceEntitiesLump(map, h, longer, &out, &error)) << error;
            if (form.entry == pakfix::Entry::Plain) {
                ExpectRebuilt(form, map, out, longer);
                continue;
            }
            // Source's game lump (35) holds offsets from the start of the
            // file: nothing may move, so the text goes to the end of the
            // file and its old place is zeroed.
            const auto after = pakfix::Directory(form, out);
            EXPECT_EQ((map.size() + 3) / 4 * 4, after[form.entities].offset);
            EXPECT_EQ(longer + '\0', pakfix::LumpBytes(form, out, form.entities));
            EXPECT_EQ(after[form.entities].offset + longer.size() + 1, out.size());
            EXPECT_EQ(std::string(old.size() + 1, '\0'), out.substr(dir[form.entities].offset, old.size() + 1));
            for (unsigned i = 0; i < form.lumps; ++i)
                if (i != form.entities) {
                    EXPECT_EQ(dir[i].offset, after[i].offset) << i;
                    EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, out, i)) << i;
                }
            EXPECT_EQ(map.substr(0, pakfix::EntryAt(form, 0)), out.substr(0, pakfix::EntryAt(form, 0)));
            EXPECT_EQ(map.substr(HeaderBytes(form) - 4, 4), out.substr(HeaderBytes(form) - 4, 4));  // the map revision
        }
    }
}

// A BSPX block is found at the 4-aligned end of the furthest lump. Each
// length of text, with the entities in the middle or last (as Quake 2
// compilers write them), must leave every BSPX lump where that rule finds
// it, with its bytes.
TEST(ReplaceEntities, BspxBehindTheLumpsIsFoundAgain) {
    const std::vector<std::pair<std::string, std::string>> bspx = {
        {"BRUSHLIST", std::string(37, 'B')}, {"LIGHTINGDIR", "0123456789"}, {"EMPTY", ""}};
    const std::string old = "{\n\"classname\" \"worldspawn\"\n\"message\" \"the old text\"\n}\n";
    for (const char* what : {"BSP 29", "BSP2", "IBSP 38", "QBSP 38"}) {
        for (bool last : {false, true}) {
            // The old lump's end at each remainder modulo 4.
            for (std::size_t pad : {0u, 1u, 2u, 3u}) {
                const pakfix::Form& form = pakfix::FormNamed(what);
                const std::string text = old + std::string(pad, ' ');
                const std::string map = pakfix::AddBspx(form, pakfix::Map(form, text, {.entitieslast = last}), bspx);
                ASSERT_EQ(bspx, pakfix::BspxLumps(form, map));
                const MapHeader h = HeaderOf(map);
                for (std::size_t size : {4u, 41u, 42u, 43u, 44u, 45u, 60u, 61u, 62u, 63u, 64u, 65u, 200u}) {
                    SCOPED_TRACE(std::string(what) + (last ? ", last" : ", middle") + ", pad " +
                                 std::to_string(pad) + ", text " + std::to_string(size));
                    const std::string next = "{\n" + std::string(size - 4, 'x') + "\n}\n";
                    std::string out, error;
                    ASSERT_TRUE(ReplaceEntitiesLump(map, h, next, &out, &error)) << error;
                    EXPECT_EQ(bspx, pakfix::BspxLumps(form, out));
                    const std::string lump = pakfix::LumpBytes(form, out, form.entities);
                    EXPECT_EQ(next + '\0', lump.substr(0, next.size() + 1));
                    EXPECT_EQ(std::string::npos, lump.find_first_not_of('\0', next.size()));
                    for (unsigned i = 0; i < form.lumps; ++i)
                        if (i != form.entities) {
                            EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, out, i)) << i;
                        }
                }
            }
        }
    }
}

TEST(ReplaceEntities, BspxThatCannotBeKeptIsRefused) {
    const pakfix::Form& form = pakfix::FormNamed("IBSP 38");
    const std::string map = pakfix::AddBspx(form, pakfix::Map(form, "{\n}\n"), {{"RGBLIGHTING", "rgb"}});
    const std::size_t at = map.size() - 4 - 32 - 8;  // the block's id
    std::string out, error;
    // A BSPX lump that points into the entities lump.
    std::string into = map;
    into.replace(at + 8 + 24, 4, Bytes().U32(pakfix::Directory(form, map)[0].offset).b);
    EXPECT_FALSE(ReplaceEntitiesLump(into, HeaderOf(into), std::string(100, 'x'), &out, &error));
    EXPECT_EQ("the BSPX lump \"RGBLIGHTING\" overlaps the entities lump", error);
    // A count that runs past the end of the map.
    std::string cut = map;
    cut.replace(at + 4, 4, Bytes().U32(2).b);
    EXPECT_FALSE(ReplaceEntitiesLump(cut, HeaderOf(cut), std::string(100, 'x'), &out, &error));
    EXPECT_EQ("the BSPX block behind the lumps (2 lumps) runs past the end of the map", error);
}

// Source may store its entities LZMA-compressed (a non-zero fourth field
// and an "LZMA" header): the new text goes in uncompressed, the fourth field
// 0, as the engine reads both.
TEST(ReplaceEntities, CompressedSourceEntitiesBecomePlain) {
    const std::string text(3000, 'x');
    for (const char* what : {"VBSP 20", "VBSP 21 L4D2"}) {
        SCOPED_TRACE(what);
        const pakfix::Form& form = pakfix::FormNamed(what);
        const std::string map = pakfix::Map(form, pakfix::LzmaLump(text + '\0', false),
                                            {.raw = true, .unpacked = static_cast<std::uint32_t>(text.size() + 1)});
        const MapHeader h = HeaderOf(map);
        for (const std::string& next : {std::string("{\n}\n"), text}) {
            std::string out, error;
            ASSERT_TRUE(ReplaceEntitiesLump(map, h, next, &out, &error)) << error;
            const MapHeader again = HeaderOf(out);
            EXPECT_EQ(0u, again.unpacked[0]);
            EXPECT_EQ(next + '\0', pakfix::LumpBytes(form, out, 0).substr(0, next.size() + 1));
            for (unsigned i = 1; i < form.lumps; ++i) EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, out, i)) << i;
        }
    }
}

TEST(LzmaLump, UnpacksWithAndWithoutTheEndMarker) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "{\n\"classname\" \"light\"\n\"origin\" \"" + std::to_string(i) + " 0 0\"\n}\n";
    for (bool marker : {false, true}) {
        const std::string lump = pakfix::LzmaLump(text, marker);
        std::string out, error;
        ASSERT_TRUE(UnpackLzmaLump(lump, static_cast<std::uint32_t>(text.size()), &out, &error)) << error;
        EXPECT_TRUE(out == text) << marker;
        // Bytes behind the data (the lump's alignment) are no part of it.
        ASSERT_TRUE(UnpackLzmaLump(lump + std::string(3, '\0'), static_cast<std::uint32_t>(text.size()), &out, &error));
        EXPECT_TRUE(out == text) << marker;
    }
    std::string out, error;
    EXPECT_TRUE(UnpackLzmaLump(pakfix::LzmaLump("x", false), 1, &out, &error)) << error;
    EXPECT_EQ("x", out);
}

// Every size the header declares is checked before anything is allocated,
// and a stream that does not fit it is an error, never a crash.
TEST(LzmaLump, LiesAndDamageAreErrors) {
    const std::string text(5000, 'a');
    const auto size = static_cast<std::uint32_t>(text.size());
    const std::string good = pakfix::LzmaLump(text, false);
    const std::string marked = pakfix::LzmaLump(text, true);
    const auto packed = static_cast<std::uint32_t>(good.size() - LzmaLumpHeaderBytes);
    auto with = [](std::string lump, std::size_t at, std::string bytes) { return lump.replace(at, bytes.size(), bytes); };
    struct Case {
        const char* what;
        std::string lump;
        std::uint32_t declared;
        std::string message;
    };
    const Case cases[] = {
        {"the directory declares another size", good, size + 1,
         "the LZMA header's unpacked size (5000 bytes) is not the lump directory's (5001)"},
        {"a larger text than the stream holds", with(good, 4, Bytes().U32(size + 1).b), size + 1,
         "the LZMA data is cut short (5000 of 5001 bytes unpacked)"},
        {"a larger text, the end marker after 5000", with(marked, 4, Bytes().U32(size + 1).b), size + 1,
         "the LZMA data is damaged (after 5000 of 5001 bytes)"},
        {"a smaller text than the stream holds", with(good, 4, Bytes().U32(size - 1).b), size - 1,
         "the LZMA data is damaged (after 4999 of 4999 bytes)"},
        {"a text past the limit", with(good, 4, Bytes().U32(LzmaLumpMaxUnpacked + 1).b), LzmaLumpMaxUnpacked + 1,
         "the LZMA header's unpacked size (268435457 bytes) is past the limit of 268435456 bytes"},
        {"data past the end of the lump", with(good, 8, Bytes().U32(packed + 1).b), size,
         "the LZMA data's size (" + std::to_string(packed + 1) + " bytes) runs past the end of the lump (" +
             std::to_string(good.size()) + " bytes)"},
        {"data said to be shorter than the stream", with(good, 8, Bytes().U32(packed - 2).b), size,
         "the LZMA data is cut short (4915 of 5000 bytes unpacked)"},
        {"data said to be longer than the stream", with(good + "zz", 8, Bytes().U32(packed + 2).b), size,
         "the LZMA stream ends 2 bytes before the data's declared size"},
        {"the lump cut short", good.substr(0, good.size() - 3), size,
         "the LZMA data's size (" + std::to_string(packed) + " bytes) runs past the end of the lump (" +
             std::to_string(good.size() - 3) + " bytes)"},
        {"shorter than the header", good.substr(0, 16), size,
         "the lump is shorter than its 17-byte LZMA header (16 bytes)"},
        {"no LZMA id", with(good, 0, "LZMB"), size, "the lump holds no LZMA header"},
        {"properties that name nothing", with(good, 12, "\xe1"), size,
         "the LZMA properties are not valid (first byte 225)"},
        {"lc + lp past 4", with(good, 12, std::string(1, static_cast<char>((2 * 5 + 2) * 9 + 3))), size,
         "the LZMA properties are not supported (lc 3, lp 2, pb 2)"},
        {"a damaged stream", with(good, 20, "\xff\xff\xff\xff"), size, "the LZMA data is damaged (after 478 of 5000 bytes)"},
    };
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_FALSE(UnpackLzmaLump(c.lump, c.declared, &out, &error)) << c.what;
        EXPECT_EQ(c.message, error) << c.what;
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

// Quake 3 and Soldier of Fortune maps are told apart by where the first
// lump that holds bytes starts. An empty entities lump lying where Soldier of
// Fortune's first lump starts would, once it holds a text, turn a Quake 3
// map into one its game cannot load.
TEST(ReplaceEntities, RefusesATextThatWouldChangeTheMapsForm) {
    Bytes quake3;
    quake3.Raw("IBSP").U32(46).U32(184).U32(0).U32(188).U32(4);
    for (int i = 2; i < 17; ++i) quake3.U32(0).U32(0);
    quake3.b.resize(188, '\0');
    quake3.Raw("abcd");
    const MapHeader h = HeaderOf(quake3.b);
    ASSERT_EQ("IBSP 46 (Quake 3)", MapFormName(h));
    std::string out, error;
    EXPECT_FALSE(ReplaceEntitiesLump(quake3.b, h, "{}", &out, &error));
    EXPECT_EQ("with the new text the map would no longer read as IBSP 46 (Quake 3) but as "
              "IBSP 46 (Soldier of Fortune)",
              error);
    // Elsewhere the same empty lump takes a text.
    PutLong(reinterpret_cast<unsigned char*>(quake3.b.data()) + 8, 180);
    ASSERT_TRUE(ReplaceEntitiesLump(quake3.b, HeaderOf(quake3.b), "{}", &out, &error)) << error;
    EXPECT_EQ("IBSP 46 (Quake 3)", MapFormName(HeaderOf(out)));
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

// The reader keeps names as stored (either separator, all 56 bytes) and
// reads only inside an entry; a rewrite keeps the other names as stored.
TEST(PackArchive, NamesReadAndRewrite) {
    testutil::TempDir t;
    const std::string full(56, 'n');
    testutil::WriteFile(t / "x.pak", testutil::Pack({{"maps/e1m1.bsp", "AAAA"},
                                                     {"maps\\e1m2.bsp", "BB"},
                                                     {full, "CCC"},
                                                     {"sub/dir/E1M1.BSP", "D"}}));
    PackArchive pak;
    std::string error;
    ASSERT_TRUE(pak.Open(t / "x.pak", &error)) << error;
    ASSERT_EQ(4u, pak.Count());
    EXPECT_EQ("maps/e1m1.bsp", pak.Name(0));
    EXPECT_EQ("maps\\e1m2.bsp", pak.Name(1));
    EXPECT_EQ(full, pak.Name(2));
    EXPECT_EQ(2u, pak.Size(1));

    std::string bytes;
    ASSERT_TRUE(pak.Read(0, 1, 2, &bytes, &error)) << error;
    EXPECT_EQ("AA", bytes);
    EXPECT_TRUE(pak.Read(0, 4, 0, &bytes, &error));
    EXPECT_FALSE(pak.Read(0, 3, 2, &bytes, &error));
    EXPECT_EQ("cannot read past the end of entry \"maps/e1m1.bsp\"", error);
    EXPECT_FALSE(pak.Read(0, 0xFFFFFFFFFFFFFFFFull, 2, &bytes, &error));

    std::string who;
    ASSERT_TRUE(pak.WriteReplaced(t / "y.pak", 1, "new data", &who, &error)) << error;
    EXPECT_EQ((std::vector<pakfix::Stored>{{"maps/e1m1.bsp", "AAAA"},
                                           {"maps\\e1m2.bsp", "new data"},
                                           {full, "CCC"},
                                           {"sub/dir/E1M1.BSP", "D"}}),
              pakfix::Entries(testutil::ReadFile(t / "y.pak")));
}

// The entities of a map of every form, on its own and inside an archive:
// the lump's bytes less the NUL that ends them.
TEST(ReadMapEntities, EveryFormLooseAndInAnArchive) {
    testutil::TempDir t;
    const std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
    std::vector<testutil::PackEntry> entries;
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, text);
        testutil::WriteFile(t / "m.bsp", map);
        std::string got, who, error;
        ASSERT_TRUE(ReadMapEntities(t / "m.bsp", &got, &who, &error)) << error;
        EXPECT_EQ(text, got);
        entries.push_back({"maps/" + std::string(form.what) + ".bsp", map});
    }
    testutil::WriteFile(t / "all.pak", testutil::Pack(entries));
    for (const pakfix::Form& form : pakfix::Forms()) {
        std::string got, who, error;
        ASSERT_TRUE(ReadMapEntities(t / ("all.pak:" + std::string(form.what) + ".bsp"), &got, &who, &error))
            << form.what << ": " << error;
        EXPECT_EQ(text, got) << form.what;
    }

    // A lump without its NUL loses nothing; the errors name the file concerned.
    std::string map = pakfix::Map(pakfix::Forms()[0], "{}");
    map.replace(pakfix::EntryAt(pakfix::Forms()[0], 0) + 4, 4, Bytes().U32(2).b);
    testutil::WriteFile(t / "nonul.bsp", map);
    testutil::WriteFile(t / "bad.pak", testutil::Pack({{"maps/x.bsp", "IBSP"}}));
    std::string got, who, error;
    ASSERT_TRUE(ReadMapEntities(t / "nonul.bsp", &got, &who, &error)) << error;
    EXPECT_EQ("{}", got);
    EXPECT_FALSE(ReadMapEntities(t / "all.pak:none.bsp", &got, &who, &error));
    EXPECT_EQ(t / "all.pak", who);
    EXPECT_EQ("no entry \"none.bsp\"", error);
    EXPECT_FALSE(ReadMapEntities(t / "bad.pak:x.bsp", &got, &who, &error));
    EXPECT_EQ(t / "bad.pak:x.bsp", who);
    EXPECT_EQ("map header cut short (4 bytes)", error);
}

// The text as a .ent file holds it: every NUL at the end of the lump goes
// (some lumps are padded with many), also past the pieces the lump's end
// is looked at in; a lump of NULs only is an empty text.
TEST(ReadMapEntities, EveryNulAtTheEndIsDropped) {
    testutil::TempDir t;
    const pakfix::Form& form = pakfix::FormNamed("IBSP 38");
    const std::pair<std::string, std::string> cases[] = {
        {"{\n}\n", "{\n}\n"},
        {std::string("{\n}\n\0\0\0", 7), "{\n}\n"},
        {"{\n}\n" + std::string(70000, '\0'), "{\n}\n"},
        {std::string("{\0}\n\0", 5), std::string("{\0}\n", 4)},  // only the NULs at the end
        {std::string(3, '\0'), ""},
        {"", ""},
    };
    for (const auto& [lump, text] : cases) {
        testutil::WriteFile(t / "m.bsp", pakfix::Map(form, lump, {.raw = true}));
        std::string got, who, error;
        ASSERT_TRUE(ReadMapEntities(t / "m.bsp", &got, &who, &error)) << error;
        EXPECT_EQ(text, got) << lump.size();
    }
}

// A Source entities lump stored LZMA-compressed reads as its text, in both
// orders of the directory entry; a fourth field without the "LZMA" header
// is no compression, and a damaged stream is an error naming the lump.
TEST(ReadMapEntities, SourceLumpsStoredCompressed) {
    testutil::TempDir t;
    const std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    for (const char* what : {"VBSP 19", "VBSP 20", "VBSP 21", "VBSP 21 L4D2", "VBSP 25"}) {
        SCOPED_TRACE(what);
        const pakfix::Form& form = pakfix::FormNamed(what);
        std::string got, who, error;
        for (bool marker : {false, true}) {
            testutil::WriteFile(t / "m.bsp", pakfix::Map(form, pakfix::LzmaLump(text + '\0', marker),
                                                         {.raw = true, .unpacked = size}));
            ASSERT_TRUE(ReadMapEntities(t / "m.bsp", &got, &who, &error)) << error;
            EXPECT_EQ(text, got);
        }
        testutil::WriteFile(t / "m.bsp", pakfix::Map(form, text, {.unpacked = 12345}));
        ASSERT_TRUE(ReadMapEntities(t / "m.bsp", &got, &who, &error)) << error;
        EXPECT_EQ(text, got);

        std::string lump = pakfix::LzmaLump(text + '\0', false);
        lump.resize(lump.size() - 2);
        lump.replace(8, 4, Bytes().U32(static_cast<std::uint32_t>(lump.size() - LzmaLumpHeaderBytes)).b);
        testutil::WriteFile(t / "m.bsp", pakfix::Map(form, lump, {.raw = true, .unpacked = size}));
        EXPECT_FALSE(ReadMapEntities(t / "m.bsp", &got, &who, &error));
        EXPECT_EQ(t / "m.bsp", who);
        EXPECT_EQ(0u, error.rfind("the entities lump: the LZMA data is cut short (", 0)) << error;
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
