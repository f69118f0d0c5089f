// The real maps and archives: every map's entities out and back in, the
// same text giving the same map byte for byte, longer and shorter texts
// keeping every other lump (a longer one refused where Source's game lump
// would move); the archive with maps extracted and built again; every map
// of a real .pk3 through ARCHIVE.pk3:ENTRY.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "mapfixtures.h"
#include "testutil.h"
#include "zipfixtures.h"

namespace {

namespace fs = std::filesystem;
using pake2e::Sandbox;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

// The map's leading bytes are matched against each fixture form's head, the first match wins, and
// null comes back when none matches.
const pakfix::Form* FormOf(const std::string& map) {
    for (const pakfix::Form& f : pakfix::Forms())
        if (map.compare(0, f.head.size(), f.head) == 0) return &f;
    return nullptr;
}

// The maps are gathered recursively from four folders and sorted, so the runs and the BSPX list
// below come in a fixed order.
std::vector<std::string> RealMaps() {
    std::vector<std::string> maps;
    for (const char* sub : {"q1", "q2", "other", "source"})
        for (const auto& e : fs::recursive_directory_iterator(testutil::RealData() + "/" + sub))
            if (e.is_regular_file() && e.path().extension() == ".bsp") maps.push_back(e.path().string());
    std::sort(maps.begin(), maps.end());
    return maps;
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // The four bytes are read little-endian, from at+3 down to at; bytes 01 02 00 00 give 0x0201 =
    // 513.
    for (std::size_t k = 4; k-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + k]);
    return v;
}

// Source's game lumps (dgamelump_t: id, flags, version, offset from the
// start of the file, length), each read through its own offset.
std::vector<std::string> GameLumps(const pakfix::Form& form, const std::string& map) {
    // Directory entry 35 is the game lump: a count, then one 16-byte record for each lump after
    // it.
    const std::size_t at = pakfix::Directory(form, map)[35].offset;
    std::vector<std::string> lumps;
    for (std::uint32_t i = 0, n = Le32(map, at); i < n; ++i) {
        const std::size_t entry = at + 4 + 16 * i;
        // Each result joins a record's first 8 bytes with the data at its absolute offset and
        // length, so two maps compare equal when the contents match even if the data has moved.
        lumps.push_back(map.substr(entry, 8) + map.substr(Le32(map, entry + 8), Le32(map, entry + 12)));
    }
    return lumps;
}

TEST(PakbspRealData, EveryMapsEntitiesOutAndBackIn) {
    if (testutil::RealData().empty()) GTEST_SKIP() << "no real data";
    Sandbox box;
    const std::string extra = "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    unsigned read = 0, source = 0;
    std::vector<std::string> bspx;
    for (const std::string& path : RealMaps()) {
        SCOPED_TRACE(path);
        const std::string map = ReadFile(path);
        const pakfix::Form* form = FormOf(map);
        // A file that matches no form is still run through the tool, which must refuse it with the
        // message checked below.
        if (!form) {
            // The one file of no map form: refused with what was found.
            RunResult r = box.Run({"entities", path});
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("pakbsp: " + path + ": not a map of a known form (first bytes version 0)\n", r.err);
            continue;
        }
        ++read;
        RunResult r = box.Run({"lumps", path});
        EXPECT_EQ(0, r.status) << r.err;
        // Only the first line of the lumps listing is checked: the path, the form's name and its
        // lump count.
        EXPECT_EQ(path + ": " + form->name + ", " + std::to_string(form->lumps) + " lumps\n",
                  r.out.substr(0, r.out.find('\n') + 1));

        r = box.Run({"entities", path, "-o", "e.ent"});
        ASSERT_EQ(0, r.status) << r.err;
        std::string text = pakfix::LumpBytes(*form, map, form->entities);
        // The lump ends in a NUL that the extracted text does not carry.
        text.pop_back();
        ASSERT_EQ(text, ReadFile(box / "e.ent"));

        r = box.Run({"entities", path, "--replace", "e.ent", "-o", "same.bsp"});
        ASSERT_EQ(0, r.status) << r.err;
        // Replacing with the text just extracted must give back the map byte for byte.
        EXPECT_TRUE(map == ReadFile(box / "same.bsp")) << "not byte for byte the same";

        const bool hasbspx = pakfix::HasBspx(*form, map);
        if (hasbspx) bspx.push_back(path.substr(path.find_last_of("/\\") + 1));
        // Each map whose entry form is not Plain is counted; four are expected.
        source += form->entry != pakfix::Entry::Plain;
        WriteFile(box / "longer.ent", text + extra);
        // The shorter text keeps only the first entity, up to and including the first "}\n".
        WriteFile(box / "shorter.ent", text.substr(0, text.find("}\n") + 2));
        for (const char* which : {"longer", "shorter"}) {
            r = box.Run({"entities", path, "--replace", std::string(which) + ".ent", "-o", "new.bsp"});
            ASSERT_EQ(0, r.status) << r.err;
            const std::string rebuilt = ReadFile(box / "new.bsp");
            const std::string next = ReadFile(box / (std::string(which) + ".ent"));
            const std::string lump = pakfix::LumpBytes(*form, rebuilt, form->entities);
            EXPECT_EQ(next + '\0', lump.substr(0, next.size() + 1));
            // After the new text and its NUL, the rest of the entities lump must be zeros.
            EXPECT_EQ(std::string::npos, lump.find_first_not_of('\0', next.size())) << which;
            const auto before = pakfix::Directory(*form, map);
            const auto after = pakfix::Directory(*form, rebuilt);
            for (unsigned i = 0; i < form->lumps; ++i) {
                if (i == form->entities) continue;
                EXPECT_TRUE(pakfix::LumpBytes(*form, map, i) == pakfix::LumpBytes(*form, rebuilt, i)) << which << " lump " << i;
                // Each other lump keeps its bytes and the remainder of its offset modulo 4.
                EXPECT_EQ(before[i].offset % 4, after[i].offset % 4) << which << " lump " << i;
            }
            if (hasbspx) {
                EXPECT_TRUE(pakfix::BspxLumps(*form, map) == pakfix::BspxLumps(*form, rebuilt)) << which;
            }
            if (form->entry != pakfix::Entry::Plain) {
                // The four bytes at 8 + 16 × 64 = 1032 follow a 64-entry directory of 16-byte
                // entries.
                EXPECT_EQ(map.substr(8 + 16 * 64, 4), rebuilt.substr(8 + 16 * 64, 4)) << "the map revision";
                EXPECT_EQ(GameLumps(*form, map), GameLumps(*form, rebuilt)) << which;
            }
            r = box.Run({"entities", "new.bsp"});
            // Reading the rebuilt map back must give exactly the text that was written into it.
            EXPECT_EQ(next, r.out);
        }
    }
    // Over 100 maps must be readable, so a data folder that is nearly empty cannot pass.
    EXPECT_GT(read, 100u);
    EXPECT_EQ(4u, source);
    // The two real maps with BSPX lumps, so that the check above ran.
    EXPECT_EQ((std::vector<std::string>{"q1_cube.bsp", "lq_nolcoz.bsp"}), bspx);
}

TEST(PakbspRealData, ArchivesExtractedAndBuiltAgain) {
    if (testutil::RealData().empty()) GTEST_SKIP() << "no real data";
    for (const auto& e : fs::directory_iterator(testutil::RealData() + "/pak")) {
        SCOPED_TRACE(e.path().string());
        Sandbox box;
        const std::string pak = ReadFile(e.path().string());
        // The extraction writes x/Index.txt, and the create step rebuilds the archive from that
        // index alone.
        RunResult r = box.Run({"extract", e.path().string(), "-C", "x"});
        ASSERT_EQ(0, r.status) << r.err;
        r = box.Run({"create", "again.pak", "--index", "x/Index.txt"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(pakfix::Entries(pak) == pakfix::Entries(ReadFile(box / "again.pak")));

        r = box.Run({"list", e.path().string()});
        EXPECT_EQ(0, r.status);
        RunResult again = box.Run({"list", "again.pak"});
        // The same table but for the offsets: the data lies elsewhere now.
        EXPECT_EQ(r.out.substr(r.out.find("\nTotal")), again.out.substr(again.out.find("\nTotal")));
    }
}

TEST(PakbspRealData, EntitiesOfAMapInsideTheRealArchive) {
    if (testutil::RealData().empty()) GTEST_SKIP() << "no real data";
    Sandbox box;
    const std::string path = testutil::RealData() + "/pak/copper_pak0.pak";
    const std::string pak = ReadFile(path);
    RunResult r = box.Run({"entities", path + ":maps/b_bh10.bsp", "-o", "b.ent"});
    ASSERT_EQ(0, r.status) << r.err;
    WriteFile(box / "b.ent", ReadFile(box / "b.ent") + "{\n\"classname\" \"info_null\"\n}\n");
    // The replace names the map by its base name, while the read above used the whole name, so
    // both lookups are exercised.
    r = box.Run({"entities", path + ":b_bh10.bsp", "--replace", "b.ent", "-o", "copper.pak"});
    ASSERT_EQ(0, r.status) << r.err;
    const auto before = pakfix::Entries(pak);
    const auto after = pakfix::Entries(ReadFile(box / "copper.pak"));
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].name, after[i].name);
        // The edited map's data is expected to differ; every other entry must keep its name and
        // its data.
        if (before[i].name != "maps/b_bh10.bsp") {
            EXPECT_TRUE(before[i].data == after[i].data) << before[i].name;
        }
    }
    r = box.Run({"entities", "copper.pak:maps/b_bh10.bsp"});
    // Reading the edited map from the new archive must give the extended text.
    EXPECT_EQ(ReadFile(box / "b.ent"), r.out);
}

// OpenArena's volume of community maps (Debian: openarena-oacmp1): 13 Quake 3
// maps among 370 entries, deflated by Info-ZIP's zip. Worked on in a copy.
TEST(PakbspRealData, EveryMapOfARealPk3) {
    // The path comes from a build-time macro, and the test is skipped when no file is there.
    const std::string path = ENTTOOLS_REALPK3;
    if (!fs::is_regular_file(path)) GTEST_SKIP() << "no " << path;
    Sandbox box;
    const std::string original = ReadFile(path);
    // The archive is copied into the sandbox, so the in-place replace below works on the copy.
    WriteFile(box / "oa.pk3", original);
    const std::vector<zipfix::Record> before = zipfix::Records(original);
    const std::string extra = "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    unsigned maps = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string& name = before[i].name;
        // Only names that end in ".bsp", compared with case, count as maps.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bsp") != 0) continue;
        SCOPED_TRACE(name);
        ++maps;
        const std::string map = "oa.pk3:" + name;
        RunResult r = box.Run({"lumps", map});
        EXPECT_EQ(0, r.status) << r.err;
        // rfind with position 0 returns 0 only when the output begins with the expected first
        // line.
        EXPECT_EQ(0u, r.out.rfind(map + ": IBSP 46 (Quake 3), 17 lumps\n", 0));

        r = box.Run({"entities", map, "-o", "e.ent"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::string text = ReadFile(box / "e.ent");
        EXPECT_EQ(0u, text.rfind("{\n", 0));
        // Without -o the archive is rewritten in place, and the same text must leave it identical
        // to the original.
        r = box.Run({"entities", map, "--replace", "e.ent"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(original == ReadFile(box / "oa.pk3")) << "the same text gave another archive";

        WriteFile(box / "longer.ent", text + extra);
        r = box.Run({"entities", map, "--replace", "longer.ent", "-o", "new.pk3"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<zipfix::Record> after = zipfix::Records(ReadFile(box / "new.pk3"));
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t k = 0; k < before.size(); ++k) {
            if (k == i) continue;
            // The local and central records of every entry but the edited one must be unchanged
            // byte for byte.
            EXPECT_TRUE(before[k].local == after[k].local && before[k].central == after[k].central)
                << before[k].name << ": its stored bytes changed";
        }
        r = box.Run({"entities", "new.pk3:" + name});
        EXPECT_TRUE(text + extra == r.out);
    }
    // The loop must have found exactly 13 maps.
    EXPECT_EQ(13u, maps);
}

}  // namespace
