// keycensus run for real in a temporary directory on small .ent fixtures:
// exact standard output, standard error and exit status. The expected texts
// are typed from the report format, never pasted from a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "keycensus.h"
#include "testutil.h"

namespace {

using testutil::Block;
using testutil::CaptureStream;
using testutil::TempDir;
using testutil::WriteFile;

const std::string kUsage =
    "usage:  mapkv [-f <filespec>] [classname]\n"
    "  reads entity lists extracted from .bsp's"  // no line end: the next text joins it
    "  no classname means all entities\n"
    "  no filespec reads *.ent files in current directory\n"
    "  add `> [filename' to direct useful output to file\n";

testutil::RunResult Keycensus(const TempDir& dir, const std::vector<std::string>& args) {
    return testutil::Run(KEYCENSUS_EXE, args, dir.path());
}

TEST(Keycensus, WorkedExample) {
    TempDir dir;
    WriteFile(dir / "b.ent", Block("door", {{"angle", "180"}}) + Block("lamp", {{"style", "1"}}));
    WriteFile(dir / "a.ent", Block("door", {{"angle", "90"}, {"speed", "100"}}));
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("door: 2\n"
              "     angle\n"
              "     (speed) 1\n"
              "lamp: 1\n"
              "     style\n",
              r.out);
    EXPECT_EQ("reading: a.ent\nreading: b.ent\n", r.err);
}

TEST(Keycensus, SpawnflagsCountOnlyWithLowBitsSet) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              Block("door", {{"spawnflags", "0"}}) + Block("door", {{"spawnflags", "256"}}) +
                  Block("door", {{"spawnflags", "768"}}) + Block("door", {{"spawnflags", "257"}}) +
                  Block("door", {{"spawnflags", "-1"}}) +
                  // Listed with its count even though it carries no key at all.
                  Block("info_null", {{"spawnflags", "0"}}) +
                  // Another spelling is an ordinary key, whatever its value.
                  Block("plat", {{"Spawnflags", "0"}}));
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("door: 5\n"
              "     (spawnflags) 2\n"
              "info_null: 1\n"
              "plat: 1\n"
              "     Spawnflags\n",
              r.out);
}

TEST(Keycensus, ByteOrder) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              Block("light_fluoro", {{"b", "1"}}) + Block("\xC9", {}) +
                  Block("light", {{"style", "1"}, {"origin", "0 0 0"}, {"_color", "1"}, {"Style", "x"}}) +
                  Block("Zed", {}));
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Zed: 1\n"
              "light: 1\n"
              "     Style\n"
              "     _color\n"
              "     origin\n"
              "     style\n"
              "light_fluoro: 1\n"
              "     b\n"
              "\xC9: 1\n",
              r.out);
}

TEST(Keycensus, KeysCountedTwiceAndEmptyKeys) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              "{\n"
              "\"classname\" \"door\"\n"
              "\"target\" \"a\"\n"
              "\"target\" \"b\"\n"  // counted twice: as if every door had one
              "\"angle\" \"1\"\n"
              "\n"  // a line without quotes is the empty key
              "}\n" +
                  Block("door", {{"angle", "2"}, {"wait", "1"}, {"wait", "2"}, {"wait", "3"},
                                 {"wait", "4"}}) +  // 4 of 3 doors: in neither group
                  Block("door", {{"angle", "3"}}) +
                  "{\n"
                  "\"classname\" \"plat\"\n"
                  " {\n"  // a stray brace after a blank is a field line too
                  "}\n");
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("door: 3\n"
              "     angle\n"
              "     () 1\n"
              "     (target) 2\n"
              "plat: 1\n"
              "     \n",
              r.out);
}

// Blocks of one classname whose keys change place, come and go, and share
// their first letters: each key is counted under its own name wherever it
// stands in its block.
TEST(Keycensus, KeysThatChangePlaceFromBlockToBlock) {
    TempDir dir;
    WriteFile(dir / "a.ent", Block("door", {{"target", "t1"}, {"targetname", "n1"}}) +
                                 Block("door", {{"targetname", "n2"}, {"target", "t2"}}) +
                                 Block("door", {{"target", "t3"}}) +
                                 Block("door", {{"speed", "1"}, {"target", "t4"}, {"targetname", "n4"}}) +
                                 Block("door", {{"targe", "x"}, {"targetname", "n5"}, {"target", "t5"}}) +
                                 Block("plat", {{"target", "t6"}, {"targetname", "n6"}}));
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("door: 5\n"
              "     target\n"
              "     (speed) 1\n"
              "     (targe) 1\n"
              "     (targetname) 4\n"
              "plat: 1\n"
              "     target\n"
              "     targetname\n",
              r.out);
}

TEST(Keycensus, BlockFraming) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              "\"classname\" \"outside\"\n"  // lines outside blocks are ignored
              " {\n"                         // a brace after a blank opens nothing
              "\"classname\" \"spaced\"\n"
              "}\n" +
                  Block("button", {{"wait", "1"}}) +
                  "{\n"
                  "\"classname\" \"door\"\n"
                  "\"angle\" \"1\"\n"
                  // No '}': the block runs on; its keys and those of the next
                  // go to the classname read last, and both classnames count.
                  "{ brace line\n"
                  "\"classname\" \"plat\"\n"
                  "\"speed\" \"2\"\n"
                  "} trailing\n" +
                  Block("", {{"origin", "0 0 0"}}) +  // no classname: counted nowhere
                  Block("plat", {{"height", "8"}}) +
                  // The input ends inside the block: its classname counts, its keys do not.
                  "{\n"
                  "\"classname\" \"button\"\n"
                  "\"wait\" \"1\"\n");
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("button: 2\n"
              "     (wait) 1\n"
              "door: 1\n"
              "plat: 2\n"
              "     () 1\n"
              "     (angle) 1\n"
              "     (height) 1\n"
              "     (speed) 1\n",
              r.out);
    EXPECT_EQ("reading: a.ent\n", r.err);
}

TEST(Keycensus, ClassnameFilter) {
    const std::string longname(40, 'c');
    TempDir dir;
    WriteFile(dir / "a.ent",
              Block("light", {{"origin", "1"}}) + Block("Light", {{"origin", "2"}, {"style", "1"}}) +
                  Block("light_fluoro", {{"origin", "3"}}) +
                  // A refused block's lines pass through the file loop unread.
                  Block("door", {{"angle", "4"}}) + Block(longname, {{"wait", "5"}}) +
                  "{\n\"style\" \"5\"\n\"classname\" \"light\"\n}\n" +  // named after its fields
                  // A door without its '}' runs into a light. Asked for doors, the
                  // block is refused at the light's classname and the door's keys
                  // never count; asked for lights, the door is refused at once and
                  // the light block opens as usual.
                  "{\n\"classname\" \"door\"\n\"angle\" \"6\"\n" + Block("light", {{"origin", "7"}}) +
                  Block("light", {{"origin", "8"}}));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"light"}, "light: 4\n     (origin) 3\n     (style) 1\n"},
        {{"Light"}, "Light: 1\n     origin\n     style\n"},
        {{"light", "door"}, "light: 4\n     (origin) 3\n     (style) 1\n"},  // further arguments are ignored
        {{"-f", "*.ent", "door"}, "door: 2\n     (angle) 1\n"},
        {{longname}, longname + ": 1\n     wait\n"},
        {{"lamp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testutil::RunResult r = Keycensus(dir, c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("reading: a.ent\n", r.err);
    }
}

TEST(Keycensus, LongLinesAndFields) {
    const std::string m115(115, 'm');
    const std::string classname(40, 'c');
    TempDir dir;
    WriteFile(dir / "a.ent",
              "{\n"
              "\"classname\" \"" + classname + "\"\n" +
                  // Were lines cut after 126 characters, the tail would come back
                  // as a field line of its own and count the key angle ...
                  "\"message\" \"" + m115 + "\"angle\" \"999\"\n" +
                  // ... and this tail would be a '}' that ends the block early.
                  "\"wad\" \"" + std::string(119, 'w') + "}\n" +
                  "\"" + std::string(127, 'k') + "\" \"1\"\n" +
                  "\"" + std::string(200, 'l') + "\" \"2\"\n" +
                  "}\n");
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(classname + ": 1\n" +
                  "     " + std::string(127, 'k') + "\n" +
                  "     " + std::string(127, 'l') + "\n" +
                  "     message\n"
                  "     wad\n",
              r.out);
}

TEST(Keycensus, ManyFieldsAndCountsPastSixteenBits) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string out = "big: 1\n";
    for (int i = 10; i < 40; ++i) {
        fields.push_back({"key" + std::to_string(i), "v"});
        out += "     key" + std::to_string(i) + "\n";
    }
    std::string many;
    for (int i = 0; i < 40000; ++i) many += Block("x", {{"a", "1"}, {"b", "2"}});
    many += Block("x", {{"a", "1"}});
    out += "x: 40001\n     a\n     (b) 40000\n";
    TempDir dir;
    WriteFile(dir / "a.ent", Block("big", fields) + many);
    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(out, r.out);
}

TEST(Keycensus, UsageErrors) {
    struct Case {
        bool withfile;  // a.ent present
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {true, {"-f"}, kUsage},
        {true, {"-"}, kUsage},
        {true, {"-x"}, kUsage},
        {true, {"-f", "*.map", "door"}, "No entity files found\n" + kUsage},
        {true, {"-f", "nowhere/*.ent"}, "No entity files found\n" + kUsage},
        {false, {}, "No entity files found\n" + kUsage},
        {false, {"door"}, "No entity files found\n" + kUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        std::filesystem::create_directory(dir / "dir.ent");  // directories never match
        if (c.withfile) WriteFile(dir / "a.ent", Block("door", {{"angle", "1"}}));
        testutil::RunResult r = Keycensus(dir, c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(Keycensus, PatternOption) {
    TempDir dir;
    const std::string longname = std::string(60, 'n') + ".ent";
    WriteFile(dir / "a.ent", Block("here", {}));
    WriteFile(dir / longname, Block("long", {}));
    WriteFile(dir / "sub/b.ent", Block("door", {{"angle", "3"}}));
    WriteFile(dir / "sub/c.ent", Block("door", {}));
    // A match that begins with '@' is a name list: the reader gets '@', the
    // directory, then the rest of the name, and announces each listed file
    // on standard output.
    WriteFile(dir / "list/@names.ent", "");
    WriteFile(dir / "list/names.ent", "list/x.txt sub/b.ent\n");
    WriteFile(dir / "list/x.txt", Block("plat", {}));
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    };
    const Case cases[] = {
        {{"-f", "sub/*.ent"}, "door: 2\n     (angle) 1\n", "reading: sub/b.ent\nreading: sub/c.ent\n"},
        {{"-q", "sub\\c.*"}, "door: 1\n", "reading: sub\\c.ent\n"},  // any option letter
        {{"-f", longname}, "long: 1\n", "reading: " + longname + "\n"},
        {{"-f", "list/*.ent"},
         "list/x.txt\nsub/b.ent\n"
         "door: 1\n     angle\n"
         "plat: 1\n",
         "reading: @list/names.ent\nreading: list/names.ent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testutil::RunResult r = Keycensus(dir, c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// A fuzzer or a test calls the core many times in one process: nothing of
// one run may leak into the next.
TEST(KeycensusCore, RunsAgainInTheSameProcess) {
    TempDir dir;
    WriteFile(dir / "a.ent", Block("door", {{"angle", "90"}}) + Block("", {{"angle", "7"}}));
    std::string pattern = dir / "*.ent";
    std::vector<std::string> args = {"keycensus", "-f", pattern};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CaptureStream out(std::cout), err(std::cerr);
        EXPECT_EQ(0, KeycensusMain(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ("door: 1\n     angle\n", out.str());
        EXPECT_EQ("reading: " + pattern.substr(0, pattern.size() - 5) + "a.ent\n", err.str());
    }
    {
        Reader reader((dir / "a.ent").c_str(), std::cout);
        keycensus::EntDict entdict;
        Read_Blocks(reader, keycensus::ClassFilter(), entdict);
        std::ostringstream report;
        entdict.Write(report);
        EXPECT_EQ("door: 1\n     angle\n", report.str());
    }
}

// ---- The real maps ---------------------------------------------------------

TEST(KeycensusRealData, CensusOfEveryMap) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    ASSERT_EQ(0, testutil::ExtractRealMaps(BSPGRAB_EXE, dir.path()));

    // The classname lines of every file, counted by a reading of our own.
    std::string reading;
    std::map<std::string, long> counts;
    long blocks = 0;
    const std::string prefix = "\"classname\" \"";
    for (const std::string& name : testutil::ListDir(dir.path())) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".ent") continue;
        reading += "reading: " + name + "\n";
        std::ifstream in(dir / name);
        std::string line;
        while (std::getline(in, line)) {
            if (line == "{") ++blocks;
            if (line.compare(0, prefix.size(), prefix) == 0 && line.back() == '"')
                ++counts[line.substr(prefix.size(), line.size() - prefix.size() - 1)];
        }
    }
    ASSERT_GT(counts["light"], 1000);
    ASSERT_GT(blocks, 15000);

    testutil::RunResult r = Keycensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    long total = 0;
    for (const auto& [classname, n] : counts) {
        SCOPED_TRACE(classname);
        EXPECT_NE(std::string::npos, ("\n" + r.out).find("\n" + classname + ": " + std::to_string(n) + "\n"));
        total += n;
    }
    EXPECT_EQ(blocks, total);  // every block has its one classname line

    r = Keycensus(dir, {"light"});
    EXPECT_EQ(0, r.status);
    const std::string head = "light: " + std::to_string(counts["light"]) + "\n     origin\n";
    EXPECT_EQ(head, r.out.substr(0, head.size()));
    EXPECT_EQ(std::string::npos, r.out.find("\nlight_"));
}

}  // namespace
