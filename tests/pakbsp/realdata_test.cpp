// The real maps and archives: every map's entities out and back in, the
// same text giving the same map byte for byte, longer and shorter texts
// keeping every other lump; the archive with maps extracted and built again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "mapfixtures.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using pake2e::Sandbox;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

const pakfix::Form* FormOf(const std::string& map) {
    for (const pakfix::Form& f : pakfix::Forms())
        if (map.compare(0, f.head.size(), f.head) == 0) return &f;
    return nullptr;
}

std::vector<std::string> RealMaps() {
    std::vector<std::string> maps;
    for (const char* sub : {"q1", "q2", "other"})
        for (const auto& e : fs::recursive_directory_iterator(testutil::RealData() + "/" + sub))
            if (e.is_regular_file() && e.path().extension() == ".bsp") maps.push_back(e.path().string());
    std::sort(maps.begin(), maps.end());
    return maps;
}

TEST(PakbspRealData, EveryMapsEntitiesOutAndBackIn) {
    if (testutil::RealData().empty()) GTEST_SKIP() << "no real data";
    Sandbox box;
    const std::string extra = "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    unsigned read = 0;
    for (const std::string& path : RealMaps()) {
        SCOPED_TRACE(path);
        const std::string map = ReadFile(path);
        const pakfix::Form* form = FormOf(map);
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
        EXPECT_EQ(path + ": " + form->name + ", " + std::to_string(form->lumps) + " lumps\n",
                  r.out.substr(0, r.out.find('\n') + 1));

        r = box.Run({"entities", path, "-o", "e.ent"});
        ASSERT_EQ(0, r.status) << r.err;
        std::string text = pakfix::LumpBytes(*form, map, 0);
        text.pop_back();
        ASSERT_EQ(text, ReadFile(box / "e.ent"));

        r = box.Run({"entities", path, "--replace", "e.ent", "-o", "same.bsp"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(map == ReadFile(box / "same.bsp")) << "not byte for byte the same";

        WriteFile(box / "longer.ent", text + extra);
        WriteFile(box / "shorter.ent", text.substr(0, text.find("}\n") + 2));
        for (const char* which : {"longer", "shorter"}) {
            r = box.Run({"entities", path, "--replace", std::string(which) + ".ent", "-o", "new.bsp"});
            ASSERT_EQ(0, r.status) << r.err;
            const std::string rebuilt = ReadFile(box / "new.bsp");
            EXPECT_EQ(ReadFile(box / (std::string(which) + ".ent")) + '\0', pakfix::LumpBytes(*form, rebuilt, 0));
            const auto before = pakfix::Directory(*form, map);
            const auto after = pakfix::Directory(*form, rebuilt);
            for (unsigned i = 1; i < form->lumps; ++i) {
                EXPECT_TRUE(pakfix::LumpBytes(*form, map, i) == pakfix::LumpBytes(*form, rebuilt, i)) << which << " lump " << i;
                EXPECT_EQ(before[i].offset % 4, after[i].offset % 4) << which << " lump " << i;
            }
            r = box.Run({"entities", "new.bsp"});
            EXPECT_EQ(ReadFile(box / (std::string(which) + ".ent")), r.out);
        }
    }
    EXPECT_GT(read, 100u);
}

TEST(PakbspRealData, ArchivesExtractedAndBuiltAgain) {
    if (testutil::RealData().empty()) GTEST_SKIP() << "no real data";
    for (const auto& e : fs::directory_iterator(testutil::RealData() + "/pak")) {
        SCOPED_TRACE(e.path().string());
        Sandbox box;
        const std::string pak = ReadFile(e.path().string());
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
    r = box.Run({"entities", path + ":b_bh10.bsp", "--replace", "b.ent", "-o", "copper.pak"});
    ASSERT_EQ(0, r.status) << r.err;
    const auto before = pakfix::Entries(pak);
    const auto after = pakfix::Entries(ReadFile(box / "copper.pak"));
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].name, after[i].name);
        if (before[i].name != "maps/b_bh10.bsp") {
            EXPECT_TRUE(before[i].data == after[i].data) << before[i].name;
        }
    }
    r = box.Run({"entities", "copper.pak:maps/b_bh10.bsp"});
    EXPECT_EQ(ReadFile(box / "b.ent"), r.out);
}

}  // namespace
