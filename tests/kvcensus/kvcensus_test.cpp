// kvcensus run for real in a temporary directory on small .ent fixtures:
// exact standard output, standard error and exit status. The expected texts
// are typed from the report format, never pasted from a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvcensus.h"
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

testutil::RunResult Kvcensus(const TempDir& dir, const std::vector<std::string>& args) {
    return testutil::Run(KVCENSUS_EXE, args, dir.path());
}

TEST(Kvcensus, WorkedExample) {
    TempDir dir;
    WriteFile(dir / "b.ent",
              "{\n"
              "\"spawnflags\" \"6\"\n"
              "\"angle\" \"180\"\n"
              "\"classname\" \"door\"\n"  // a classname after the fields still names them
              "}\n");
    WriteFile(dir / "a.ent",
              "{\n"
              "\"classname\" \"door\"\n"
              "\"angle\" \"90\"\n"
              "\"spawnflags\" \"1\"\n"
              "}\n"
              "{\n"
              "\"classname\" \"lamp\"\n"  // none of its keys is asked for: not in the report
              "\"style\" \"3\"\n"
              "}\n");
    testutil::RunResult r = Kvcensus(dir, {"angle", "spawnflags"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("door\n"
              "     angle  180 90\n"
              "     spawnflags x x x 0 0 0 0 0 \n",
              r.out);
    EXPECT_EQ("reading: a.ent\nreading: b.ent\n", r.err);
}

TEST(Kvcensus, SpawnflagsRules) {
    struct Case {
        const char* key;
        std::vector<std::string> values;  // one door block per value
        std::string out;
    };
    const Case cases[] = {
        {"spawnflags", {"0"}, ""},  // low 8 bits clear: never recorded
        {"spawnflags", {"256"}, ""},
        {"spawnflags", {"768", "0"}, ""},
        {"spawnflags", {"513"}, "door\n     spawnflags x 0 0 0 0 0 0 0 \n"},
        {"spawnflags", {"257"}, "door\n     spawnflags x 0 0 0 0 0 0 0 \n"},
        {"spawnflags", {"-1"}, "door\n     spawnflags x x x x x x x x \n"},
        {"spawnflags", {"255"}, "door\n     spawnflags x x x x x x x x \n"},
        {"spawnflags", {"128", "2", "768"}, "door\n     spawnflags 0 x 0 0 0 0 0 x \n"},
        {"spawnflags", {" 12 extra"}, "door\n     spawnflags 0 0 x x 0 0 0 0 \n"},
        // Any other spelling is an ordinary key: its texts, blank ones too.
        {"Spawnflags", {"0", "768"}, "door\n     Spawnflags  0 768\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + (" " + c.values[0]));
        TempDir dir;
        std::string text;
        for (const std::string& v : c.values) text += Block("door", {{c.key, v}});
        WriteFile(dir / "a.ent", text);
        testutil::RunResult r = Kvcensus(dir, {c.key});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
    }
}

TEST(Kvcensus, ByteOrderAtEveryLevel) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              Block("light_fluoro", {{"style", "b"}}) +
                  // A key twice in one block records both values.
                  Block("light", {{"style", "90"}, {"style", "180"}, {"Style", "x"}}) +
                  Block("Zombie", {{"style", "\xC9"}, {"style", "a"}, {"style", "B"},
                                   {"style", "ab"}, {"style", "a"}, {"style", ""}}));
    testutil::RunResult r = Kvcensus(dir, {"style", "Style"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("Zombie\n"
              "     style   B a ab \xC9\n"  // the empty value is a lone blank
              "light\n"
              "     Style  x\n"
              "     style  180 90\n"
              "light_fluoro\n"
              "     style  b\n",
              r.out);
}

TEST(Kvcensus, BlockFraming) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              "\"classname\" \"outside\"\n"  // lines outside blocks are ignored
              "\"angle\" \"1\"\n"
              " {\n"  // a brace after a blank opens nothing
              "\"classname\" \"spaced\"\n"
              "\"angle\" \"2\"\n"
              "}\n"
              "{ the rest of a brace line plays no part\n"
              "\"classname\" \"door\"\n"
              "\"angle\" \"3\"\n"
              // No '}': the block runs on, and the '{' below is a field line.
              "{\n"
              "\"classname\" \"plat\"\n"
              " }\n"  // not a closing brace either
              "\"angle\" \"4\"\n"
              "} trailing\n"
              "{\n"
              "\"angle\" \"5\"\n"  // no classname: recorded nowhere
              "}\n"
              "{\n"
              "\"classname\" \"last\"\n"
              "\"angle\" \"6\"\n");  // the input ends inside the block
    testutil::RunResult r = Kvcensus(dir, {"angle"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("plat\n     angle  3 4\n", r.out);
    EXPECT_EQ("reading: a.ent\n", r.err);
}

TEST(Kvcensus, KeyNameLists) {
    TempDir dir;
    WriteFile(dir / "a.ent",
              "{\n"
              "\"classname\" \"light\"\n"
              "\"origin\" \"0 0 0\"\n"
              "\"spawnflags\" \"0\"\n"
              "\"light\" \"200\"\n"
              "no quotes here\n"
              "\"\" \"v\"\n"
              "}\n" +
                  Block("light", {{"spawnflags", "3"}, {"_color", "1 1 1"}}));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        // No key names: every key but classname and the empty key.
        {{},
         "light\n"
         "     _color  1 1 1\n"
         "     light  200\n"
         "     origin  0 0 0\n"
         "     spawnflags x x 0 0 0 0 0 0 \n"},
        // classname names the block and is never recorded; a name given twice counts once.
        {{"classname", "light", "light"}, "light\n     light  200\n"},
        {{"classname"}, ""},
        // An empty name records the lines without quotes (empty key, empty value).
        {{""}, "light\n        v\n"},
        {{"nothing"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testutil::RunResult r = Kvcensus(dir, c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("reading: a.ent\n", r.err);
    }
}

TEST(Kvcensus, LongLinesFieldsAndNames) {
    const std::string classname(40, 'c');
    const std::string key(127, 'k');
    const std::string m115(115, 'm');
    TempDir dir;
    WriteFile(dir / "a.ent",
              "{\n"
              "\"classname\" \"" + classname + "\"\n" +
                  // Were lines cut after 126 characters, the tail would come back
                  // as a field line of its own and record angle 999 ...
                  "\"message\" \"" + m115 + "\"angle\" \"999\"\n" +
                  // ... and this tail would be a '}' that ends the block early.
                  "\"message\" \"" + m115 + "}\n" +
                  "\"angle\" \"5\"\n"
                  "\"" + key + "\" \"" + std::string(127, 'a') + "\"\n" +
                  "\"" + key + "\" \"" + std::string(200, 'b') + "\"\n" +
                  "}\n");
    testutil::RunResult r = Kvcensus(dir, {"angle", "message", key});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(classname + "\n" +
                  "     angle  5\n" +
                  "     " + key + "  " + std::string(127, 'a') + " " + std::string(127, 'b') + "\n" +
                  "     message  " + m115 + " " + m115 + "}\n",
              r.out);
}

TEST(Kvcensus, BlocksOfManyFieldsAndManyKeyNames) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> args;
    std::string out = "big\n";
    for (int i = 10; i < 40; ++i) {
        const std::string n = std::to_string(i);
        fields.push_back({"key" + n, "v" + n});
        args.push_back("key" + n);
        out += "     key" + n + "  v" + n + "\n";
    }
    TempDir dir;
    WriteFile(dir / "a.ent", Block("big", fields));
    testutil::RunResult r = Kvcensus(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(out, r.out);
}

TEST(Kvcensus, UsageErrors) {
    struct Case {
        bool withfile;  // a.ent present
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {true, {"-f"}, kUsage},
        {true, {"-"}, kUsage},
        {true, {"-x"}, kUsage},
        {true, {"-f", "*.map", "angle"}, "No entity files found\n" + kUsage},
        {true, {"-f", "nowhere/*.ent"}, "No entity files found\n" + kUsage},
        {false, {}, "No entity files found\n" + kUsage},
        {false, {"angle"}, "No entity files found\n" + kUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        std::filesystem::create_directory(dir / "dir.ent");  // directories never match
        if (c.withfile) WriteFile(dir / "a.ent", Block("door", {{"angle", "1"}}));
        testutil::RunResult r = Kvcensus(dir, c.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(Kvcensus, PatternOption) {
    TempDir dir;
    const std::string longname = std::string(60, 'n') + ".ent";
    WriteFile(dir / "a.ent", Block("here", {{"angle", "1"}}));
    WriteFile(dir / longname, Block("long", {{"angle", "2"}}));
    WriteFile(dir / "sub/b.ent", Block("door", {{"angle", "3"}}));
    WriteFile(dir / "sub/c.ent", Block("door", {{"angle", "4"}}));
    // A match that begins with '@' is a name list: the reader gets '@', the
    // directory, then the rest of the name, and announces each listed file
    // on standard output.
    WriteFile(dir / "list/@names.ent", "");
    WriteFile(dir / "list/names.ent", "list/x.txt sub/b.ent\n");
    WriteFile(dir / "list/x.txt", Block("plat", {{"angle", "5"}}));
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    };
    const Case cases[] = {
        {{"-f", "sub/*.ent", "angle"},
         "door\n     angle  3 4\n",
         "reading: sub/b.ent\nreading: sub/c.ent\n"},
        {{"-q", "sub\\c.*", "angle"},  // any option letter; both separators
         "door\n     angle  4\n",
         "reading: sub\\c.ent\n"},
        {{"-f", longname, "angle"}, "long\n     angle  2\n", "reading: " + longname + "\n"},
        {{"-f", "list/*.ent", "angle"},
         "list/x.txt\nsub/b.ent\n"
         "door\n     angle  3\n"
         "plat\n     angle  5\n",
         "reading: @list/names.ent\nreading: list/names.ent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testutil::RunResult r = Kvcensus(dir, c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// A fuzzer or a test calls the core many times in one process: nothing of
// one run may leak into the next.
TEST(KvcensusCore, RunsAgainInTheSameProcess) {
    TempDir dir;
    WriteFile(dir / "a.ent", Block("door", {{"angle", "90"}}) + Block("", {{"angle", "7"}}));
    std::string pattern = dir / "*.ent";
    std::vector<std::string> args = {"kvcensus", "-f", pattern, "angle"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CaptureStream out(std::cout), err(std::cerr);
        EXPECT_EQ(0, KvcensusMain(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ("door\n     angle  90\n", out.str());
        EXPECT_EQ("reading: " + pattern.substr(0, pattern.size() - 5) + "a.ent\n", err.str());
    }
    {
        Reader reader((dir / "a.ent").c_str(), std::cout);
        kvcensus::EntDict entdict;
        Read_Blocks(reader, {}, entdict);
        std::ostringstream report;
        entdict.Write(report);
        EXPECT_EQ("door\n     angle  90\n", report.str());
    }
}

// ---- The real maps ---------------------------------------------------------

// Key and value of a field line, found by the quotes, each cut to 127 characters.
std::pair<std::string, std::string> Split(const std::string& line) {
    std::vector<std::size_t> q;
    for (std::size_t i = 0; i < line.size() && q.size() < 4; ++i)
        if (line[i] == '"') q.push_back(i);
    if (q.size() < 4) return {"", ""};
    return {line.substr(q[0] + 1, std::min<std::size_t>(q[1] - q[0] - 1, 127)),
            line.substr(q[2] + 1, std::min<std::size_t>(q[3] - q[2] - 1, 127))};
}

// Whether `value` stands in the report as a whole value of some key line.
bool HasValue(const std::string& report, const std::string& value) {
    for (std::size_t at = report.find(" " + value); at != std::string::npos;
         at = report.find(" " + value, at + 1)) {
        const char after = report[at + 1 + value.size()];
        if (after == ' ' || after == '\n') return true;
    }
    return false;
}

TEST(KvcensusRealData, CensusOfEveryMap) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    ASSERT_EQ(0, testutil::ExtractRealMaps(BSPGRAB_EXE, dir.path()));

    // Facts found here, by a reading of our own: the styles and spawnflags of
    // the lights, and every value of _tb_textures (some run to 1,000 characters).
    std::string reading;
    std::set<std::string> styles, textures;
    unsigned long lightflags = 0;
    for (const std::string& name : testutil::ListDir(dir.path())) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".ent") continue;
        reading += "reading: " + name + "\n";
        std::ifstream in(dir / name);
        std::string line, classname;
        std::vector<std::pair<std::string, std::string>> fields;
        while (std::getline(in, line)) {
            if (line == "{") {
                classname.clear();
                fields.clear();
            } else if (line == "}") {
                for (const auto& [k, v] : fields) {
                    if (classname == "light" && k == "style") styles.insert(v);
                    if (classname == "light" && k == "spawnflags")
                        lightflags |= std::strtoul(v.c_str(), nullptr, 10) & 0xFF;
                    if (k == "_tb_textures") textures.insert(v);
                }
            } else {
                auto kv = Split(line);
                if (kv.first == "classname")
                    classname = kv.second;
                else
                    fields.push_back(kv);
            }
        }
    }
    ASSERT_GT(styles.size(), 3u);
    ASSERT_FALSE(textures.empty());

    testutil::RunResult r = Kvcensus(dir, {"style", "spawnflags"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    std::string styleline = "     style ";
    for (const std::string& s : styles) styleline += " " + s;
    std::string flagline = "     spawnflags ";
    for (int bit = 0; bit < 8; ++bit) flagline += ((lightflags >> bit) & 1u) ? "x " : "0 ";
    EXPECT_NE(std::string::npos, r.out.find("\nlight\n" + flagline + "\n" + styleline + "\n"));

    r = Kvcensus(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    for (const std::string& t : textures) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(HasValue(r.out, t));
    }
}

}  // namespace
