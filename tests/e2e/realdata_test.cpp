// Every real map through every program: extraction, then the three reports
// with and without arguments, checked against facts this test finds in the
// extracted text on its own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

struct Block {
    std::string classname;
    std::set<std::string> keys;
};

// The blocks of an entity text: '{' and '}' in the first column, the key of
// a line between its first two double quotes.
std::vector<Block> Blocks(const std::string& text) {
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (line[0] == '{') {
            blocks.emplace_back();
            open = &blocks.back();
        } else if (line[0] == '}') {
            open = nullptr;
        } else if (open) {
            std::size_t a = line.find('"'), b = line.find('"', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string key = line.substr(a + 1, b - a - 1);
            if (key == "classname") {
                std::size_t c = line.find('"', b + 1), d = line.find('"', c + 1);
                open->classname = line.substr(c + 1, d - c - 1);
            } else {
                open->keys.insert(key);
            }
        }
    }
    return blocks;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RealData, EveryProgramOverEveryMap) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    testutil::TempDir dir;
    ASSERT_EQ(0, testutil::ExtractRealMaps(BSPGRAB_EXE, dir.path()));

    std::vector<Block> blocks;
    std::string reading;
    for (const std::string& name : testutil::ListDir(dir.path())) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ent") != 0) continue;
        std::vector<Block> b = Blocks(testutil::ReadFile(dir / name));
        blocks.insert(blocks.end(), b.begin(), b.end());
        reading += "reading: " + name + "\n";
    }
    ASSERT_GT(blocks.size(), 15000u);
    std::map<std::string, long> perclass;
    std::size_t styled = 0;
    for (const Block& b : blocks) {
        ++perclass[b.classname];
        if (b.classname == "light" && b.keys.count("style") && b.keys.count("origin")) ++styled;
    }

    testutil::RunResult r = testutil::Run(KEYCENSUS_EXE, {}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    std::string expected_counts;
    for (const auto& [cls, n] : perclass) expected_counts += cls + ": " + std::to_string(n) + "\n";
    std::string counts;
    std::istringstream lines(r.out);
    // A key that ended in a blank comes out with a line feed in its place
    // (the "think " key of one map), so its line is broken in two; only the
    // classname lines carry ": ".
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 5, "     ") != 0 && line.find(": ") != std::string::npos)
            counts += line + "\n";
    EXPECT_EQ(expected_counts, counts);

    r = testutil::Run(KEYCENSUS_EXE, {"light"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("light: " + std::to_string(perclass["light"]) + "\n"));
    EXPECT_EQ(1u, Count(r.out, ": "));

    r = testutil::Run(KVCENSUS_EXE, {}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    for (const char* cls : {"worldspawn", "light", "info_player_start"})
        EXPECT_NE(std::string::npos, r.out.find(std::string("\n") + cls + "\n")) << cls;
    EXPECT_EQ(std::string::npos, r.out.find("     classname "));

    r = testutil::Run(KVCENSUS_EXE, {"origin", "angle", "spawnflags"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, Count(r.out, "     style "));

    r = testutil::Run(KVHUNT_EXE, {"light", "style", "origin"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(styled, Count(r.out, " ***** \n"));
    r = testutil::Run(KVHUNT_EXE, {"light"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(static_cast<std::size_t>(perclass["light"]), Count(r.out, " ***** \n"));
}

}  // namespace
