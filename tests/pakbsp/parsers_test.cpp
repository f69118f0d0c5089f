// The parsers of outside bytes and the layout routine of pakbsp, called
// directly: the map header reader, the lump check, the index reader, the
// ARCHIVE:ENTRY splitter, the judge of names to write, and the rebuilt map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive.h"
#include "entities.h"
#include "indexfile.h"
#include "mapfixtures.h"
#include "mapheader.h"
#include "mapsource.h"
#include "safepath.h"
#include "testutil.h"

namespace {

using testutil::Bytes;

// The string's own buffer seen as unsigned bytes, for the readers that take a pointer and a
// length; the pointer is only good while the string lives unchanged.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(MapHeader, EveryFormWithItsWholeDirectory) {
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        const std::string map = pakfix::Map(form, "{\n}\n");
        MapHeader h;
        std::string error;
        // The map text passed to the fixture is a bare "{\n}\n", so the test exercises the header
        // alone and not the entities.
        ASSERT_TRUE(ReadMapHeader(U(map), map.size(), &h, &error)) << error;
        EXPECT_STREQ(form.name, MapFormName(h.form));
        ASSERT_EQ(form.lumps, h.lumpcount);
        // The header's size is the form's fixed head plus 8 bytes for each directory entry (an
        // offset and a size), so a 4-byte head and 15 lumps would give 4 + 120 = 124 bytes.
        EXPECT_EQ(form.head.size() + 8 * form.lumps, h.headerbytes);
        const auto dir = pakfix::Directory(form, map);
        for (unsigned i = 0; i < form.lumps; ++i) {
            EXPECT_EQ(dir[i].offset, h.lumps[i].offset) << i;
            EXPECT_EQ(dir[i].size, h.lumps[i].size) << i;
        }
        // The full length passes and one byte less fails, which shows that some lump in the
        // fixture ends exactly on the map's last byte.
        EXPECT_TRUE(CheckMapLumps(h, map.size(), &error)) << error;
        EXPECT_FALSE(CheckMapLumps(h, map.size() - 1, &error));

        // One byte short of the directory.
        EXPECT_FALSE(ReadMapHeader(U(map), h.headerbytes - 1, &h, &error));
        // A substring is matched because the message goes on to give the byte count that was
        // found.
        EXPECT_NE(std::string::npos, error.find("map header cut short")) << error;
    }
}

TEST(MapHeader, UnknownFormsNameWhatWasFound) {
    struct Case {
        std::string bytes, message;
    };
    // Each message names what was read: an unknown tag as its four characters, a leading number as
    // a version, a known tag with a version that is not read, and, for input too short to judge,
    // the count of bytes present.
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
    // Only lumps below lumpcount are checked; lump 0 is all zeros from h{}, so its end is 0 and it
    // passes on its own.
    h.lumpcount = 2;
    h.lumps[1] = {0xFFFFFFF0u, 0x20u};  // wraps to 0x10 in 32 bits
    std::string error;
    // In 64 bits the end is 4294967280 + 32 = 4294967312, which is past 100; a 32-bit sum would
    // give 16 and wrongly pass.
    EXPECT_FALSE(CheckMapLumps(h, 100, &error));
    EXPECT_EQ("lump 1 (offset 4294967280, size 32) runs past the end of the map (100 bytes)", error);
    // An empty lump may point at the very end, not past it.
    h.lumps[1] = {100, 0};
    // An end of 100 + 0 = 100 equals the map size, so the lump is accepted; at offset 101 the end
    // is 101 and the lump is refused.
    EXPECT_TRUE(CheckMapLumps(h, 100, &error));
    h.lumps[1] = {101, 0};
    EXPECT_FALSE(CheckMapLumps(h, 100, &error));
}

TEST(IndexFile, ReadsWhatExtractWrites) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;  // name, file
    };
    // Each entry line is "+ NAME = FILE" inside a BEGIN PACK ... END PACK block; the blocks of one
    // text are read in order and their entries joined.
    const Case cases[] = {
        {"BEGIN PACK\n+ maps\\a.bsp = maps\\a.bsp\n+ b = b\nEND PACK\n",
         {{"maps\\a.bsp", "maps\\a.bsp"}, {"b", "b"}}},
        // Two runs into one folder append a second block; CR LF and blank lines pass.
        {"BEGIN PACK\r\n+ a = a\r\nEND PACK\r\n\nBEGIN PACK\n+ c = c\nEND PACK", {{"a", "a"}, {"c", "c"}}},
        // A name that holds " = " is still read whole when both sides agree.
        {"BEGIN PACK\n+ x = y = x = y\nEND PACK\n", {{"x = y", "x = y"}}},
        // Sides that differ: the entry's name, then the file that holds it.
        {"BEGIN PACK\n+ maps/e1m1.bsp = edited/e1m1.bsp\nEND PACK\n", {{"maps/e1m1.bsp", "edited/e1m1.bsp"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<IndexEntry> got;
        std::string error;
        // The parse must succeed before the counts are compared, so a failure shows its message
        // and not a size mismatch.
        ASSERT_TRUE(ParseIndex(c.text, &got, &error)) << error;
        ASSERT_EQ(c.entries.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.entries[i].first, got[i].name);
            EXPECT_EQ(c.entries[i].second, got[i].file);
        }
    }
}

TEST(IndexFile, RefusesWhatItCannotTrust) {
    // Line numbers count from 1; a block left open is reported at its BEGIN line, and an empty
    // text reads the same as an empty block.
    const std::pair<const char*, const char*> cases[] = {
        {"", "lists no entry"},
        {"BEGIN PACK\nEND PACK\n", "lists no entry"},
        {"BEGIN PACK\n+ a = a\n", "line 1: the block has no END PACK"},
        {"+ a = a\n", "line 1: entry outside a BEGIN PACK block"},
        {"BEGIN PACK\nBEGIN PACK\n", "line 2: BEGIN PACK inside a block"},
        {"END PACK\n", "line 1: END PACK outside a block"},
        {"BEGIN PACK\n+ a\nEND PACK\n", "line 2: not of the form \"+ ENTRY = FILE\""},
        {"BEGIN PACK\n+  = \nEND PACK\n", "line 2: not of the form \"+ ENTRY = FILE\""},
        {"BEGIN BSP\n+ entry00.lmp = entry00.lmp\nEND BSP\n", "line 1: a lump index, not an archive's"},
        {"BEGIN PACK\n+ a = a\nEND PACK\ngarbage\n", "line 4: not an index line"},
        {"BEGIN PACK\n+ a\rb = c\nEND PACK\n", "line 2: a name holds a control character"},
        {"BEGIN PACK\n+ a = a\r\r\nEND PACK\n", "line 2: a name holds a control character"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<IndexEntry> got;
        std::string error;
        EXPECT_FALSE(ParseIndex(text, &got, &error)) << text;
        EXPECT_EQ(message, error) << text;
    }
}

TEST(MapArgument, SplitsAtTheFirstArchiveName) {
    struct Case {
        const char* arg;
        bool split;
        const char* archive;
        const char* entry;
    };
    // The split comes after the first ".pak" (any case) that is directly followed by a colon and a
    // nonempty entry; "x.paks:y" has no ".pak" right before the colon, and ".pak" alone counts as
    // an archive name.
    const Case cases[] = {
        {"pak0.pak:maps/e1m1.bsp", true, "pak0.pak", "maps/e1m1.bsp"},
        {"id1/PAK0.PAK:e1m1.bsp", true, "id1/PAK0.PAK", "e1m1.bsp"},
        {"a.pak:b.pak:c.bsp", true, "a.pak", "b.pak:c.bsp"},
        {"maps/e1m1.bsp", false, "", ""},
        {"pak0.pak:", false, "", ""},
        {"pak0.pak", false, "", ""},
        {"x.paks:y", false, "", ""},
        {".pak:y", true, ".pak", "y"},
    };
    for (const Case& c : cases) {
        std::string archive, entry;
        EXPECT_EQ(c.split, SplitMapArgument(c.arg, &archive, &entry)) << c.arg;
        // The outputs are compared only when a split is expected; a refused argument may leave
        // them as they were.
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
#ifndef _WIN32
    // The dangling link points at a path that is never created, so a check that only followed
    // links to existing targets would miss it.
    std::filesystem::create_symlink(t / "elsewhere", dir + "/link");
    std::filesystem::create_symlink(t / "elsewhere/target", dir + "/dangling");
#endif
    // An empty reason means the name is accepted; otherwise the exact reason is expected, and for
    // some cases it names the path under dir that blocks the write.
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
#ifdef _WIN32
        // Names Windows would store as another file or not as a file.
        {"maps/con.txt", "name of a device on Windows"},
        {"Com1", "name of a device on Windows"},
        {"x.txt:stream", "name holds a character that Windows keeps out of file names"},
        {"a?b", "name holds a character that Windows keeps out of file names"},
        {"trail./x", "name ends in a dot or a blank, which Windows drops"},
        {"x ", "name ends in a dot or a blank, which Windows drops"},
#else
        {"link/x", dir + "/link is a symbolic link"},
        {"dangling", dir + "/dangling is a symbolic link"},
        {"con.txt", ""},  // names Windows keeps for itself are plain names here
        {"x.txt:stream", ""},
#endif
        {"file/x", dir + "/file is not a folder"},
        {"sub", dir + "/sub is a folder"},
    };
    // Every case is checked against the same folder, so its files, folders and links are shared by
    // all the cases.
    for (const auto& [name, why] : cases) EXPECT_EQ(why, RefusedTarget(dir, name)) << name;
    // Each "." component and each doubled separator is dropped in the stored form of the name.
    EXPECT_EQ("a/b", NormalName("./a//b"));
}

// Every lump but the entities byte for byte the same, each at an offset of
// the same alignment as before; the entities the new text and its NUL.
void ExpectRebuilt(const pakfix::Form& form, const std::string& before, const std::string& after,
                   const std::string& text) {
    // Lump 0 is the entities lump here; it must hold exactly the new text followed by one NUL.
    EXPECT_EQ(text + '\0', pakfix::LumpBytes(form, after, 0));
    const auto olddir = pakfix::Directory(form, before);
    const auto newdir = pakfix::Directory(form, after);
    // The entities lump stays where it was, and the other lumps may move, but only to an offset
    // with the same remainder modulo 4.
    EXPECT_EQ(olddir[0].offset, newdir[0].offset);
    for (unsigned i = 1; i < form.lumps; ++i) {
        EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, after, i)) << i;
        EXPECT_EQ(olddir[i].offset % 4, newdir[i].offset % 4) << i;
    }
    // Only the fixed head is compared, because the directory after it holds the new offsets and
    // sizes.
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

        // Writing back the same text must give the map byte for byte, with nothing moved or
        // padded.
        ASSERT_TRUE(ReplaceEntitiesLump(map, h, old, &out, &error)) << error;
        EXPECT_EQ(map, out);

        // Shorter: in place, the rest of the old lump zeroed, the file's layout kept.
        const std::string shorter = "{\n}\n";
        ASSERT_TRUE(ReplaceEntitiesLump(map, h, shorter, &out, &error)) << error;
        ExpectRebuilt(form, map, out, shorter);
        EXPECT_EQ(map.size(), out.size());
        const auto dir = pakfix::Directory(form, map);
        // The old text is 29 bytes and the new one 4, so after "{\n}\n" and its NUL at offset+5
        // the 25 bytes up to and including the old NUL must be zero.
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
    // Lump 3 is moved so that it starts one byte into the entities lump, which therefore shares
    // bytes with it.
    overlap.lumps[3].offset = h.lumps[0].offset + 1;
    EXPECT_FALSE(ReplaceEntitiesLump(map, overlap, "{}", &out, &error));
    EXPECT_EQ("lump 3 overlaps the entities lump", error);
    MapHeader inheader = h;
    // Offset 8 lies within the fixed head and the directory of form 0, so the entities would
    // overlap the header.
    inheader.lumps[0].offset = 8;
    EXPECT_FALSE(ReplaceEntitiesLump(map, inheader, "{}", &out, &error));
    EXPECT_EQ("the entities lump overlaps the map header", error);
    // Rewriting the directory would change a lump that lies over it.
    MapHeader overdirectory = h;
    // Bytes 3 to 15 lie inside the header, and the directory, which would be rewritten, is part of
    // what counts as the header.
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
        // An empty expected message means success is expected, and the error must then stay empty.
        EXPECT_EQ(*c.message == '\0', CheckPACKHeader(U(c.bytes), c.bytes.size(), c.length, &ofs, &len, &error));
        EXPECT_EQ(c.message, error);
    }
}

}  // namespace
