// The kvhunt program, run for real in a temporary directory: exact standard
// output, standard error and exit status. In the sanitizer build a leak ends
// the program with a report on standard error, which every exact comparison
// of standard error here would catch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

const std::string kUsage =
    "usage:  kvhunt [-f filespec] <classname> [<key1> ... <keyn>]\n"
    "purpose: find the entities with classname and specified keys\n";

RunResult Kvhunt(const std::string& cwd, const std::vector<std::string>& args) {
    return testutil::Run(KVHUNT_EXE, args, cwd);
}

void ExpectRun(const RunResult& r, const std::string& out, const std::string& err, int status = 0) {
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(status, r.status);
}

TEST(KvhuntUsage, MissingArgumentsShowTheUsageText) {
    TempDir dir;
    testutil::WriteFile(dir / "a.ent", "{\n\"classname\" \"light\"\n}\n");
    const std::vector<std::vector<std::string>> cases = {{}, {"-f"}, {"-f", "*.ent"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        ExpectRun(Kvhunt(dir.path(), args), "", kUsage, 1);
    }
}

TEST(KvhuntUsage, OnlyExactlyDashFIsThePatternOption) {
    TempDir dir;
    testutil::WriteFile(dir / "a.ent",
                        "{\n\"classname\" \"-F\"\n\"x\" \"1\"\n}\n"
                        "{\n\"classname\" \"-fx\"\n\"x\" \"2\"\n}\n");
    ExpectRun(Kvhunt(dir.path(), {"-F", "x"}),
              "results of search for:\n-F:\n     x\n\n>> a.ent<<\n ***** \n   \"x\" \"1\"\n",
              "reading a.ent\n");
    ExpectRun(Kvhunt(dir.path(), {"-fx"}),
              "results of search for:\n-fx:\n\n>> a.ent<<\n ***** \n   \"x\" \"2\"\n",
              "reading a.ent\n");
}

TEST(KvhuntHeader, KeysSortedByByteOnceEachAndNoMatchingFile) {
    TempDir dir;
    testutil::WriteFile(dir / "a.ent", "{\n\"classname\" \"light\"\n\"style\" \"1\"\n}\n");
    ExpectRun(Kvhunt(dir.path(), {"light", "style", "origin", "style", "Origin"}),
              "results of search for:\n"
              "light:\n"
              "     Origin\n"
              "     origin\n"
              "     style\n"
              "\n",
              "reading a.ent\n");
    ExpectRun(Kvhunt(dir.path(), {"-f", "*.txt", "light"}), "", "No entity files found\n", 1);
}

// One file whose blocks each catch a mistake in the decision: classnames of
// another case, a classname line after the other fields, a block lacking a
// key, a block with no classname line at all, and an empty classname.
const char kLights[] =
    "{\n"
    "\"classname\" \"worldspawn\"\n"
    "\"wad\" \"gfx/base.wad\"\n"
    "}\n"
    "{\n"
    "\"origin\" \"8 16 24\"\n"
    "\"style\" \"5\"\n"
    "\"classname\" \"light\"\n"
    "\"light\" \"300\"\n"
    "}\n"
    "{\n"
    "\"classname\" \"light\"\n"
    "\"origin\" \"0 0 0\"\n"
    "}\n"
    "{\n"
    "\"classname\" \"Light\"\n"
    "\"origin\" \"1 1 1\"\n"
    "\"style\" \"2\"\n"
    "}\n"
    "{\n"
    "\"style\" \"3\"\n"
    "\"origin\" \"2 2 2\"\n"
    "}\n"
    "{\n"
    "\"classname\" \"\"\n"
    "\"style\" \"4\"\n"
    "}\n";

TEST(KvhuntSearch, ClassnameAndKeysDecideWhichBlocksArePrinted) {
    TempDir dir;
    testutil::WriteFile(dir / "lights.ent", kLights);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"light"},
         "results of search for:\nlight:\n\n"
         ">> lights.ent<<\n"
         " ***** \n"
         "   \"origin\" \"8 16 24\"\n"
         "   \"style\" \"5\"\n"
         "   \"light\" \"300\"\n"
         " ***** \n"
         "   \"origin\" \"0 0 0\"\n"},
        {{"light", "style", "origin"},
         "results of search for:\nlight:\n     origin\n     style\n\n"
         ">> lights.ent<<\n"
         " ***** \n"
         "   \"origin\" \"8 16 24\"\n"
         "   \"style\" \"5\"\n"
         "   \"light\" \"300\"\n"},
        {{"Light", "style"},
         "results of search for:\nLight:\n     style\n\n"
         ">> lights.ent<<\n"
         " ***** \n"
         "   \"origin\" \"1 1 1\"\n"
         "   \"style\" \"2\"\n"},
        // classname pairs are never stored, so never found as a key
        {{"light", "classname"}, "results of search for:\nlight:\n     classname\n\n"},
        {{"LIGHT"}, "results of search for:\nLIGHT:\n\n"},
        // a block without a classname line is not a block of classname ""
        {{"", "style"},
         "results of search for:\n:\n     style\n\n"
         ">> lights.ent<<\n"
         " ***** \n"
         "   \"style\" \"4\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ExpectRun(Kvhunt(dir.path(), c.args), c.out, "reading lights.ent\n");
    }
}

TEST(KvhuntSearch, SpawnflagsShowTheirEightLowBits) {
    TempDir dir;
    testutil::WriteFile(dir / "doors.ent",
                        "{\n\"classname\" \"func_door\"\n\"spawnflags\" \"0\"\n}\n"
                        "{\n\"classname\" \"func_door\"\n\"spawnflags\" \"5\"\n}\n"
                        "{\n\"classname\" \"func_door\"\n\"spawnflags\" \"255\"\n}\n"
                        "{\n\"spawnflags\" \"256\"\n\"classname\" \"func_door\"\n}\n"
                        "{\n\"classname\" \"func_door\"\n\"SpawnFlags\" \"5\"\n}\n");
    ExpectRun(Kvhunt(dir.path(), {"func_door", "spawnflags"}),
              "results of search for:\nfunc_door:\n     spawnflags\n\n"
              ">> doors.ent<<\n"
              " ***** \n"
              "  \"spawnflags\" \"0\" = 0 0 0 0 0 0 0 0\n"
              " ***** \n"
              "  \"spawnflags\" \"5\" = 1 0 4 0 0 0 0 0\n"
              " ***** \n"
              "  \"spawnflags\" \"255\" = 1 2 4 8 16 32 64 128\n"
              " ***** \n"
              "  \"spawnflags\" \"256\" = 0 0 0 0 0 0 0 0\n",
              "reading doors.ent\n");
    // Only the exact key gets the bits.
    ExpectRun(Kvhunt(dir.path(), {"func_door", "SpawnFlags"}),
              "results of search for:\nfunc_door:\n     SpawnFlags\n\n"
              ">> doors.ent<<\n"
              " ***** \n"
              "   \"SpawnFlags\" \"5\"\n",
              "reading doors.ent\n");
}

TEST(KvhuntFiles, OneHeaderPerFileWithMatchesAndFramingByFirstCharacter) {
    TempDir dir;
    // Written out of order: the walk goes by the directory search's order.
    testutil::WriteFile(dir / "c.ent",
                        // the input ends inside a block: dropped
                        "{\n\"classname\" \"light\"\n\"style\" \"9\"\n");
    testutil::WriteFile(dir / "b.ent", "{\n\"classname\" \"info_null\"\n\"style\" \"1\"\n}\n");
    testutil::WriteFile(dir / "a.ent",
                        "\"classname\" \"light\"\n"  // outside a block: ignored
                        " {\n"                        // not a brace line
                        "{\n\"classname\" \"light\"\n\"style\" \"1\"\n"
                        " }\n"  // a field line without quotes: an empty pair
                        "}\n"
                        // missing its '}': runs on into the next block, whose
                        // '{' line becomes an empty pair
                        "{ trailing text plays no part\n\"classname\" \"light\"\n"
                        "\"origin\" \"0 0 0\"\n"
                        "{\n\"classname\" \"info_null\"\n\"style\" \"2\"\n}\n");
    testutil::WriteFile(dir / "d.txt", "{\n\"classname\" \"light\"\n\"style\" \"3\"\n}\n");
    ExpectRun(Kvhunt(dir.path(), {"light", "style"}),
              "results of search for:\nlight:\n     style\n\n"
              ">> a.ent<<\n"
              " ***** \n"
              "   \"style\" \"1\"\n"
              "   \"\" \"\"\n"
              " ***** \n"
              "   \"origin\" \"0 0 0\"\n"
              "   \"\" \"\"\n"
              "   \"style\" \"2\"\n",
              "reading a.ent\nreading b.ent\nreading c.ent\n");
}

TEST(KvhuntLimits, WholeLinesAnyNumberOfPairsAndFieldsOf127) {
    const std::string v127(127, 'v');
    // With lines cut at 126 characters, the '}' of this value would start a
    // line of its own and close the block early.
    const std::string brace = std::string(118, 'a') + "}bbb";
    const std::string longkey = "k" + std::string(39, 'y');  // beyond 31
    std::string block = "{\n\"classname\" \"light\"\n";
    std::string printed;
    for (int i = 1; i <= 25; ++i) {
        const std::string k = (i < 10 ? "k0" : "k") + std::to_string(i);
        block += "\"" + k + "\" \"" + std::to_string(i) + "\"\n";
        printed += "   \"" + k + "\" \"" + std::to_string(i) + "\"\n";
    }
    block += "\"note\" \"" + brace + "\"\n";
    block += "\"message\" \"" + v127 + "\"\n";
    block += "\"long\" \"" + v127 + "xyz\" \"after the value\"\n";
    block += "\"" + longkey + "\" \"" + std::string(60, 'z') + "\"\n}\n";
    printed += "   \"note\" \"" + brace + "\"\n";
    printed += "   \"message\" \"" + v127 + "\"\n";
    printed += "   \"long\" \"" + v127 + "\"\n";  // a field keeps 127 characters
    printed += "   \"" + longkey + "\" \"" + std::string(60, 'z') + "\"\n";

    TempDir dir;
    testutil::WriteFile(dir / "big.ent", block);
    ExpectRun(Kvhunt(dir.path(), {"light", "k25", longkey}),
              "results of search for:\nlight:\n     k25\n     " + longkey + "\n\n" +
                  ">> big.ent<<\n ***** \n" + printed,
              "reading big.ent\n");
}

TEST(KvhuntLimits, LongArgumentsAndNamesAreTakenWhole) {
    TempDir dir;
    const std::string sub(120, 'd');
    const std::string file = std::string(200, 'f') + ".ent";
    testutil::WriteFile(dir / (sub + "/" + file),
                        "{\n\"classname\" \"light\"\n\"style\" \"1\"\n}\n");
    const std::string path = sub + "/" + file;
    ExpectRun(Kvhunt(dir.path(), {"-f", sub + "/*.ent", "light"}),
              "results of search for:\nlight:\n\n>> " + path + "<<\n ***** \n   \"style\" \"1\"\n",
              "reading " + path + "\n");

    const std::string classname(300, 'c');
    const std::string key(300, 'k');
    ExpectRun(Kvhunt(dir.path(), {"-f", sub + "/*.ent", classname, key}),
              "results of search for:\n" + classname + ":\n     " + key + "\n\n",
              "reading " + path + "\n");
}

TEST(KvhuntFiles, DirectoryPartAndNameLists) {
    TempDir dir;
    const std::string header = "results of search for:\nlight:\n\n";
    const std::string found = " ***** \n   \"style\" \"1\"\n";
    testutil::WriteFile(dir / "maps/e1m1.ent", "{\n\"classname\" \"light\"\n\"style\" \"1\"\n}\n");
    {
        SCOPED_TRACE("directory part");
        ExpectRun(Kvhunt(dir.path(), {"-f", "maps/*.ent", "light"}),
                  header + ">> maps/e1m1.ent<<\n" + found, "reading maps/e1m1.ent\n");
        ExpectRun(Kvhunt(dir.path(), {"-f", "maps\\*.ent", "light"}),
                  header + ">> maps\\e1m1.ent<<\n" + found, "reading maps\\e1m1.ent\n");
    }
    // A matched name that begins with '@' stays a name list: the reader reads
    // the list named by the rest of it, with the directory part in front, and
    // announces each listed file on standard output, before that file's
    // blocks and after the blocks of the file before it. Were the '@' file
    // read as an entity file, its own block (style 9) would show.
    const std::string marker = "{\n\"classname\" \"light\"\n\"style\" \"9\"\n}\n";
    testutil::WriteFile(dir / "maps/e1m2.ent", "{\n\"classname\" \"light\"\n\"style\" \"2\"\n}\n");
    testutil::WriteFile(dir / "lists/@set.ent", marker);
    testutil::WriteFile(dir / "lists/set.ent", "maps/e1m1.ent\nmaps/e1m2.ent\n");
    testutil::WriteFile(dir / "@top.ent", marker);
    testutil::WriteFile(dir / "top.ent", "maps/e1m1.ent\n");
    {
        SCOPED_TRACE("name lists");
        ExpectRun(Kvhunt(dir.path(), {"-f", "lists/*.ent", "light"}),
                  header + "maps/e1m1.ent\n>> @lists/set.ent<<\n" + found + "maps/e1m2.ent\n" +
                      " ***** \n   \"style\" \"2\"\n",
                  "reading @lists/set.ent\nreading lists/set.ent\n");
        ExpectRun(Kvhunt(dir.path(), {"light"}),
                  header + "maps/e1m1.ent\n>> @top.ent<<\n" + found,
                  "reading @top.ent\nreading top.ent\n");
    }
}

// ---- the real maps ---------------------------------------------------------

// The fields of an entity line as the test reads them, independently of the
// library: the texts between the first and second and the third and fourth
// double quotes.
std::vector<std::string> Quoted(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (fields.size() < 2) {
        std::size_t open = line.find('"', at);
        if (open == std::string::npos) break;
        std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) close = line.size();
        fields.push_back(line.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return fields;
}

TEST(KvhuntRealData, LightsWithAStyleInEveryRealMap) {
    const std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    std::vector<std::string> ents;
    for (const std::string& bsp : testutil::LinkRealMaps(dir.path()))
        ents.push_back(bsp.substr(0, bsp.size() - 3) + "ent");
    ASSERT_GE(ents.size(), 100u);
    ASSERT_EQ(0, testutil::Run(BSPGRAB_EXE, {"*.bsp"}, dir.path()).status);

    // Count, per map, the light blocks that carry a style key, and the lines
    // of those blocks that are not classname lines.
    long blocks = 0, pairs = 0, files = 0;
    std::string reading;
    for (const std::string& ent : ents) {
        reading += "reading " + ent + "\n";
        std::string text = testutil::ReadFile(dir / ent);
        ASSERT_FALSE(text.empty()) << ent;
        long inblocks = 0;
        bool light = false, style = false;
        long lines = 0;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.rfind("{", 0) == 0) {
                light = style = false;
                lines = 0;
            } else if (line.rfind("}", 0) == 0) {
                if (light && style) {
                    ++inblocks;
                    pairs += lines;
                }
            } else {
                std::vector<std::string> f = Quoted(line);
                if (!f.empty() && f[0] == "classname") {
                    light = light || (f.size() == 2 && f[1] == "light");
                } else {
                    ++lines;
                    style = style || (!f.empty() && f[0] == "style");
                }
            }
        }
        blocks += inblocks;
        files += inblocks > 0;
    }
    ASSERT_GT(blocks, 0);

    RunResult r = Kvhunt(dir.path(), {"light", "style"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reading, r.err);
    const std::string head = "results of search for:\nlight:\n     style\n\n";
    ASSERT_EQ(head, r.out.substr(0, head.size()));
    long stars = 0, headers = 0, printed = 0;
    std::size_t at = head.size();
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        ASSERT_NE(std::string::npos, end);
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        if (line == " ***** ")
            ++stars;
        else if (line.rfind(">> ", 0) == 0)
            ++headers;
        else if (line.rfind("   \"", 0) == 0 || line.rfind("  \"spawnflags\" \"", 0) == 0)
            ++printed;
        else
            ADD_FAILURE() << "unexpected line: " << line;
    }
    EXPECT_EQ(blocks, stars);
    EXPECT_EQ(files, headers);
    EXPECT_EQ(pairs, printed);
    EXPECT_EQ(std::string::npos, r.out.find("\"classname\""));
}

}  // namespace
