// Zip archives (.pk3 and its kin): list, extract, create, maps inside them
// through ARCHIVE.pk3:ENTRY, the rewrite that keeps every other entry's
// bytes, and damaged archives.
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
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

// Entity text of a single worldspawn; the map keeps it as lump 0 with one NUL after it, which is
// why the lump files below are compared with kText + '\0'.
const std::string kText = "{\n\"classname\" \"worldspawn\"\n}\n";

TEST(PakbspZip, ListExtractAndCreateAgain) {
    // The same form that MapsInsideAZip calls q3, whose lumps output names IBSP 46 with 17 lumps.
    const std::string map = pakfix::Map(pakfix::Forms()[5], kText);
    // Three entries: a folder entry with no data, the map, and readme.txt given a third field of
    // 0, which the listing shows as stored rather than deflated.
    const std::string zip = zipfix::Libzip({{"maps/", ""}, {"maps/a.bsp", map}, {"readme.txt", "hello", 0}});
    // The deflated size of the map is known only after libzip has written it, so the expected
    // listing takes it from the parsed record of entry 1.
    const auto records = zipfix::Records(zip);
    ASSERT_EQ(3u, records.size());
    // Each of these extensions, in any letter case, is read as a zip archive.
    for (const char* file : {"x.pk3", "X.PKZ", "x.dpk", "x.Zip"}) {
        SCOPED_TRACE(file);
        Sandbox box;
        WriteFile(box / file, zip);
        RunResult r = box.Run({"list", file});
        EXPECT_EQ(0, r.status) << r.err;
        char line[200];
        // Sizes are right-aligned in 10 columns, so the map's line is formatted here from its real
        // sizes.
        std::snprintf(line, sizeof line, "  1  %10zu  %10u  deflated  maps/a.bsp\n", map.size(), records[1].stored);
        // The totals are padded to 10 columns as well, with 10 minus their digit count in spaces;
        // a total of 1234 bytes, for example, gets 6 spaces.
        EXPECT_EQ("num        size      stored  method    file name\n"
                  "  0           0           0  stored    maps/\n" +
                      std::string(line) +
                      "  2           5           5  stored    readme.txt\n"
                      "\n"
                      "Total size for   3 entries:  " + std::string(10 - std::to_string(map.size() + 5).size(), ' ') +
                      std::to_string(map.size() + 5) + " bytes.\n"
                      "Stored in:                   " + std::string(10 - std::to_string(records[1].stored + 5).size(), ' ') +
                      std::to_string(records[1].stored + 5) + " bytes.\n",
                  r.out);

        r = box.Run({"extract", file, "-C", "out"});
        EXPECT_EQ(0, r.status) << r.err;
        // A successful extract prints nothing at all, on either stream.
        EXPECT_EQ("", r.out + r.err);
        EXPECT_EQ(map, ReadFile(box / "out/maps/a.bsp"));
        EXPECT_EQ("hello", ReadFile(box / "out/readme.txt"));
        // A folder entry makes its folder and is no line of the index.
        EXPECT_EQ("BEGIN PACK\n+ maps/a.bsp = maps/a.bsp\n+ readme.txt = readme.txt\nEND PACK\n", ReadFile(box / "out/Index.txt"));

        // Packs again from the index that extract wrote, so the two commands round-trip.
        r = box.Run({"create", "again.pk3", "--index", "out/Index.txt"});
        EXPECT_EQ(0, r.status) << r.err;
        const std::string again = ReadFile(box / "again.pk3");
        EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"maps/a.bsp", map}, {"readme.txt", "hello"}}),
                  zipfix::Contents(again));
        // What the games read: deflated, no zip64 field, no data descriptor.
        for (const zipfix::Record& rec : zipfix::Records(again)) {
            SCOPED_TRACE(rec.name);
            // Method 8 is deflate in the zip format.
            EXPECT_EQ(8u, rec.method);
            // Flag bit 3, value 8, marks an entry whose sizes follow its data in a descriptor.
            EXPECT_EQ(0, rec.flags & 8);
            // 0x0001 is the zip64 extra field's id, searched for as its little-endian bytes in
            // both extra areas.
            EXPECT_EQ(std::string::npos, (rec.localextra + rec.centralextra).find(std::string("\x01\x00", 2)));
        }
    }
}

// Each name that would land outside the target folder is reported and skipped, while the rest are
// still extracted; any skip makes the exit status 1.
TEST(PakbspZip, NamesThatWouldLeaveTheFolderAreSkipped) {
    Sandbox box;
    WriteFile(box / "x.pk3", zipfix::Hand({{"../escape.txt", "1"}, {"/abs.txt", "2"}, {"c:\\drive.txt", "3"},
                                           {"a/../../up.txt", "4"}, {"ok.txt", "ok"}}));
    RunResult r = box.Run({"extract", "x.pk3", "-C", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: x.pk3: \"../escape.txt\": name climbs out of the folder with \"..\"; skipped\n"
              "pakbsp: x.pk3: \"/abs.txt\": absolute name; skipped\n"
              "pakbsp: x.pk3: \"c:\\drive.txt\": name with a drive; skipped\n"
              "pakbsp: x.pk3: \"a/../../up.txt\": name climbs out of the folder with \"..\"; skipped\n",
              r.err);
    // Only the safe entry and the index reach the output folder.
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "ok.txt"}), testutil::ListDir(box / "out"));
    // Nothing was created beside the archive, so no escaping name was written anywhere.
    EXPECT_EQ((std::vector<std::string>{"out", "x.pk3"}), box.Files());
}

// The archives whose maps are rewritten: one of libzip's, the map
// deflated; one as Info-ZIP writes them, whose local headers carry other
// extra fields than their central records (libzip's zip_close would write
// them anew in another order) and whose first entry has a data descriptor.
std::vector<std::pair<const char*, std::string>> Archives(const std::string& map) {
    // Info-ZIP's extended time stamp (modification and access time in the
    // local header, modification time only in the central record) and its
    // Unix owner field, in the order zip writes them.
    const std::string ut = zipfix::Extra(0x5455, std::string("\x03\x00\x00\x00\x60\x00\x00\x00\x60", 9));
    // The central copy carries only the first part of the local field's bytes.
    const std::string utcentral = zipfix::Extra(0x5455, std::string("\x03\x00\x00\x00\x60", 5));
    const std::string ux = zipfix::Extra(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    return {
        {"libzip", zipfix::Libzip({{"readme.txt", "hello"}, {"maps/m.bsp", map}, {"maps/n.aas", std::string(300, 'n')}})},
        {"by hand", zipfix::Hand({{"readme.txt", "hello", ut + ux, utcentral + ux, true},
                                  {"maps/m.bsp", map, ut + ux, utcentral + ux},
                                  {"maps/n.aas", std::string(300, 'n'), ut + ux, utcentral + ux}})},
    };
}

// Map names after the colon are matched case-insensitively and may leave out the folder: M.BSP,
// m.bsp and maps/m.bsp all find the same entry.
TEST(PakbspZip, MapsInsideAZip) {
    const pakfix::Form& q3 = pakfix::Forms()[5];
    const std::string map = pakfix::Map(q3, kText);
    for (const auto& [what, zip] : Archives(map)) {
        SCOPED_TRACE(what);
        Sandbox box;
        WriteFile(box / "x.pk3", zip);
        RunResult r = box.Run({"lumps", "x.pk3:M.BSP"});
        EXPECT_EQ(0, r.status) << r.err;
        // rfind at position 0 returning 0 checks only that the output begins with this line.
        EXPECT_EQ(0u, r.out.rfind("x.pk3:M.BSP: IBSP 46 (Quake 3), 17 lumps\n", 0)) << r.out;
        r = box.Run({"unlump", "x.pk3:maps/m.bsp", "-C", "l"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kText + '\0', ReadFile(box / "l/entry00.lmp"));
        EXPECT_EQ(pakfix::Lump(16), ReadFile(box / "l/entry16.lmp"));

        r = box.Run({"entities", "x.pk3:m.bsp", "-o", "m.ent"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kText, ReadFile(box / "m.ent"));
        // Putting back the same text must leave the archive identical, byte for byte.
        r = box.Run({"entities", "x.pk3:m.bsp", "--replace", "m.ent"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(zip == ReadFile(box / "x.pk3")) << "the same text gave another archive";

        const std::string longer = kText + "{\n\"classname\" \"info_null\"\n}\n";
        WriteFile(box / "long.ent", longer);
        // With -o the result goes to y.pk3 and the source archive is left as it was.
        r = box.Run({"entities", "x.pk3:m.bsp", "--replace", "long.ent", "-o", "y.pk3"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(zip == ReadFile(box / "x.pk3"));
        const std::string rewritten = ReadFile(box / "y.pk3");
        const auto before = zipfix::Records(zip), after = zipfix::Records(rewritten);
        ASSERT_EQ(3u, after.size());
        // The entries on either side of the map are compared whole: local header, data and any
        // descriptor, and central record.
        for (std::size_t i : {0u, 2u}) {
            SCOPED_TRACE(before[i].name);
            EXPECT_TRUE(before[i].local == after[i].local) << "local header, data or descriptor changed";
            EXPECT_TRUE(before[i].central == after[i].central) << "central record changed";
        }
        // The map's data changed, so only its offset, its extra fields and its method are held to
        // the old values.
        EXPECT_EQ(before[1].offset, after[1].offset);
        EXPECT_EQ(before[1].localextra, after[1].localextra);
        EXPECT_EQ(before[1].centralextra, after[1].centralextra);
        EXPECT_EQ(before[1].method, after[1].method);
        const auto contents = zipfix::Contents(rewritten);
        ASSERT_EQ(3u, contents.size());
        // The new entities are read back out of the rewritten map's lump 0, including their NUL.
        EXPECT_EQ(longer + '\0', pakfix::LumpBytes(q3, contents[1].second, 0));
        r = box.Run({"entities", "y.pk3:m.bsp"});
        EXPECT_EQ(longer, r.out);
    }
}

TEST(PakbspZip, DamagedZipsAreRefusedWhole) {
    const std::string map = testutil::Bsp29(kText);
    const std::string good = zipfix::Hand({{"a.txt", "hello"}, {"maps/a.bsp", map}});
    const auto records = zipfix::Records(good);
    // Start of the central directory: the end record without a comment takes 22 bytes, and the two
    // central records sit just before it.
    const std::size_t cd = good.size() - 22 - records[0].central.size() - records[1].central.size();
    // Returns a copy of the good archive with `value` written little-endian into `bytes` bytes at
    // `at`.
    auto patched = [&](std::size_t at, std::uint32_t value, int bytes) {
        std::string b = good;
        for (int k = 0; k < bytes; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes, message;
    };
    const std::string cdat = std::to_string(cd);
    // Offset 20 of a central record holds the compressed size, and offset 42 the local header's
    // offset. The central-directory case zeroes the first signature byte of the second record.
    const Case cases[] = {
        {"empty", "", "not a zip archive"},
        {"another kind", "PACK" + std::string(40, '\0'), "not a zip archive"},
        {"end record cut off", good.substr(0, good.size() - 5),
         "damaged zip archive: the end record of its central directory is missing"},
        {"damaged central directory", patched(cd + records[0].central.size(), 0, 1),
         "damaged zip archive: central record 1 is missing (the directory says 2)"},
        {"data that run into the next entry", patched(cd + 20, 70000, 4),
         "entry 0 (\"a.txt\", offset 0, size 70000) runs into the next entry"},
        {"entry past the end", patched(cd + records[0].central.size() + 42, 900000, 4),
         "entry 1 (\"maps/a.bsp\", offset 900000, size " + std::to_string(map.size()) +
             ") runs past the central directory (at " + cdat + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        WriteFile(box / "x.pk3", c.bytes);
        WriteFile(box / "keep.ent", "keep");
        // Every command that opens the archive must refuse it with the same single error.
        const std::vector<std::vector<std::string>> runs = {
            {"list", "x.pk3"},
            {"extract", "x.pk3", "-C", "out"},
            {"lumps", "x.pk3:a.bsp"},
            {"entities", "x.pk3:a.bsp", "--replace", "keep.ent"},
        };
        for (const auto& args : runs) {
            ExpectOneError(box.Run(args), "x.pk3: " + c.message);
            // A refusal creates no file, not even the output folder.
            EXPECT_EQ((std::vector<std::string>{"keep.ent", "x.pk3"}), box.Files()) << args[0];
            // The damaged archive itself is never rewritten, either.
            EXPECT_TRUE(c.bytes == ReadFile(box / "x.pk3"));
        }
    }
}

// Entries the games could not read either: another compression method, a
// wrong CRC. The archive opens; those entries are refused when read.
TEST(PakbspZip, EntriesThatCannotBeReadAreNamed) {
    const std::string map = testutil::Bsp29(kText);
    // The sixth field sets the compression method; 12 is bzip2 in the zip format, as the message
    // says.
    std::string zip = zipfix::Hand({{"a.bsp", map, "", "", false, 12}, {"b.bsp", map}, {"c.txt", "c"}});
    // c.txt's CRC, in its local header and central record alike.
    const auto records = zipfix::Records(zip);
    const std::string wrong = testutil::Bytes().U32(0x12345678).b;
    // The CRC sits at offset 14 of a local header and at offset 16 of a central record. Since
    // c.txt is the last entry, its central record starts just before the 22-byte end record.
    zip.replace(records[2].offset + 14, 4, wrong);
    zip.replace(zip.size() - 22 - records[2].central.size() + 16, 4, wrong);
    Sandbox box;
    WriteFile(box / "x.pk3", zip);
    // Only reading the bzip2 entry fails; the archive itself opened.
    ExpectOneError(box.Run({"entities", "x.pk3:a.bsp"}),
                   "x.pk3:a.bsp: entry \"a.bsp\" is compressed with bzip2, which is not read (stored and deflated entries are)");
    // Extraction goes past unreadable entries, writes what it can, and still ends with status 1.
    RunResult r = box.Run({"extract", "x.pk3", "-C", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: x.pk3: entry \"a.bsp\" is compressed with bzip2, which is not read (stored and deflated entries are)\n"
              "pakbsp: x.pk3: entry \"c.txt\": damaged data: CRC error\n",
              r.err);
    // The bzip2 entry and the entry with the wrong CRC leave no file behind; b.bsp and the index
    // are written.
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "b.bsp"}), testutil::ListDir(box / "out"));
}

}  // namespace
