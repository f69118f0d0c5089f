// The bspgrab program, run for real in a temporary directory: exact standard
// output, exit status and the bytes of every file it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Bytes;
using testutil::PackEntry;
using testutil::TempDir;

// Every run starts its standard output with these two lines, even when nothing matches or an error
// follows.
const std::string kBanner =
    "Entity Extractor by the enttools developers\n"
    "  Code almost entirely based on the library author's KAM\n";

std::string Extracting(const std::string& name) {
    return "\n  Extracting entities from:  " + name + "\n";
}
std::string Writing(const std::string& ent) { return "   writing to: " + ent + "\n"; }
// In the cases below, a fatal message is always followed by exit status 5.
std::string Fatal(const std::string& message) {
    return "\nProgram Error: *** " + message + " ***\n";
}

// Runs the built program with the temporary directory as its working directory, so relative
// patterns and output files resolve there.
testutil::RunResult Bspgrab(const TempDir& dir, std::vector<std::string> args) {
    return testutil::Run(BSPGRAB_EXE, args, dir.path());
}

// Every file left in the directory tree, by relative path, with its bytes.
std::map<std::string, std::string> Files(const TempDir& dir) {
    // Keys are paths relative to the directory, such as "paks/pak0.pak", so a test can erase its
    // inputs and compare only what was written.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir.path()).string()] =
                testutil::ReadFile(e.path().string());
    return files;
}

// The two entities texts differ, so whichever copy ends up in a file shows which map was written
// last.
const std::string kLight = "{\n\"classname\" \"light\"\n\"origin\" \"0 0 0\"\n}\n";
const std::string kWorld = "{\n\"classname\" \"worldspawn\"\n\"wad\" \"gfx/base.wad\"\n}\n";

TEST(Bspgrab, NoArgumentShowsUsage) {
    TempDir dir;
    testutil::RunResult r = Bspgrab(dir, {});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner +
                  "\n  Usage:  bspgrab <name>.pak|bsp\n"
                  "    Writes entities to files bspname.ent for each bspfile\n"
                  "    Drive, path and wildcards OK in <name>\n"
                  "    Currently supports Quake, Quake2 and Hexen2\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(testutil::ListDir(dir.path()).empty());
}

// Only a lowercase ".pak" or ".bsp" at the very end passes. The uppercase names, a missing
// extension, ".bspx", a name whose only dot is in a directory part, and ".ent" all fail with
// status 5 and write nothing, leaving the two inputs as the only entries.
TEST(Bspgrab, ExtensionMustBeExactlyPakOrBsp) {
    TempDir dir;
    testutil::WriteFile(dir / "MAPS.PAK", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}}));
    testutil::WriteFile(dir / "E1M1.BSP", testutil::Bsp29(kLight));
    for (const char* arg : {"MAPS.PAK", "E1M1.BSP", "e1m1", "e1m1.bspx", "maps.dir\\e1m1", "a.ent"}) {
        SCOPED_TRACE(arg);
        testutil::RunResult r = Bspgrab(dir, {arg});
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(kBanner + Fatal("extension .pak or .bsp is required"), r.out);
    }
    EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());
}

// A pattern that matches no regular file is not an error: the result is status 0 and just the
// banner. The directory named "dir.bsp" shows that only files count.
TEST(Bspgrab, PatternMatchingNothingPrintsOnlyTheBanner) {
    TempDir dir;
    std::filesystem::create_directory(dir / "dir.bsp");  // directories never match
    testutil::RunResult r = Bspgrab(dir, {"*.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner, r.out);
    r = Bspgrab(dir, {"nosuchdir/*.pak", "ignored.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner, r.out);
}

TEST(Bspgrab, PackEntriesGoToTheCurrentDirectory) {
    TempDir dir;
    const std::string q2text = "{\n\"classname\" \"worldspawn\"\n\"sky\" \"unit1_\"\n}\n";
    testutil::WriteFile(dir / "paks/pak0.pak",
                        testutil::Pack({
                            {"maps/e1m1.bsp", testutil::Bsp29(kLight)},
                            {"progs/player.mdl", "IDPOxxxx"},
                            {"maps/E1M2.BSP", testutil::Bsp29(kWorld)},  // case-sensitive extension
                            {"maps/fake.bsp", "this is no map"},
                            {"maps\\q2\\base1.bsp", testutil::Ibsp(q2text)},
                            {"maps/test.bsp", testutil::Bsp29(kLight)},
                            {"maps/old/test.bsp", testutil::Bsp29(kWorld)},  // replaces the first
                            {"maps/e1m1.bspx", testutil::Bsp29(kWorld)},
                        }));
    // The '?' wildcard matches one character, so pak0.pak is found, and the printed name keeps the
    // pattern's directory part.
    testutil::RunResult r = Bspgrab(dir, {"paks/pak?.pak"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("paks/pak0.pak") + Writing("e1m1.ent") +
                  "   writing to: fake.ent  urrk, not BSP \n" + Writing("base1.ent") +
                  Writing("test.ent") + Writing("test.ent"),
              r.out);
    EXPECT_EQ("", r.err);
    std::map<std::string, std::string> files = Files(dir);
    // Drop the input so that the comparison covers only files the program created.
    files.erase("paks/pak0.pak");
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"e1m1.ent", kLight}, {"base1.ent", q2text}, {"test.ent", kWorld}}),
              files);
}

// Map files on disk get their .ent beside them. The 100000-byte lump is copied whole, and the
// existing e1m2.ent is overwritten.
TEST(Bspgrab, BspFilesGiveEntFilesBesideThem) {
    TempDir dir;
    std::string big(100000, 'x');  // a lump of several pieces
    for (std::size_t i = 0; i < big.size(); i += 50) big[i] = '\n';
    testutil::WriteFile(dir / "maps/E1M1.BSP", testutil::Bsp29(kLight));
    testutil::WriteFile(dir / "maps/e1m2.bsp", testutil::Ibsp(big));
    testutil::WriteFile(dir / "maps/notes.txt", "x");
    testutil::WriteFile(dir / "maps/e1m2.ent", "old text that is replaced");
    // The backslash in the pattern is accepted as a separator and reappears in the printed names.
    testutil::RunResult r = Bspgrab(dir, {"maps\\*.bsp"});
    EXPECT_EQ(0, r.status);
    // "*.bsp" matches exactly here, so E1M1.BSP stays out.
    EXPECT_EQ(kBanner + Extracting("maps\\e1m2.bsp") + Writing("maps\\e1m2.ent"), r.out);
    EXPECT_EQ(big, testutil::ReadFile(dir / "maps/e1m2.ent"));

    r = Bspgrab(dir, {"maps/E?M1.bsp"});
    EXPECT_EQ(kBanner, r.out);  // the extension is matched as written, too
    // An absolute pattern works too. "*1.bsp" could only fit E1M1.BSP, and its uppercase extension
    // keeps it out.
    r = Bspgrab(dir, {dir.path() + "/maps/*1.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner, r.out);
}

TEST(Bspgrab, AnEmptyLumpGivesAnEmptyFile) {
    TempDir dir;
    testutil::WriteFile(dir / "one.bsp", testutil::Bsp29(""));       // just the NUL
    // zero.bsp is a version-29 header whose single lump starts at byte 12 with size 0, so there is
    // no NUL to drop. Both maps still give an empty .ent file.
    testutil::WriteFile(dir / "zero.bsp", Bytes().U32(29).U32(12).U32(0).b);  // size 0
    testutil::RunResult r = Bspgrab(dir, {"*.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("one.bsp") + Writing("one.ent") + Extracting("zero.bsp") +
                  Writing("zero.ent"),
              r.out);
    EXPECT_EQ("", testutil::ReadFile(dir / "one.ent"));
    bool ok = false;
    // The ok flag shows that zero.ent exists and was read, not merely that reading it gave
    // nothing.
    EXPECT_EQ("", testutil::ReadFile(dir / "zero.ent", &ok));
    EXPECT_TRUE(ok);
}

TEST(Bspgrab, DirectorySizeRemainderIsIgnored) {
    TempDir dir;
    std::string pak = testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)},
                                      {"maps/b.bsp", testutil::Bsp29(kWorld)}});
    // Claim 2 entries and 63 bytes: the trailing bytes are no entry.
    pak.replace(8, 4, Bytes().U32(2 * 64 + 63).b);
    // The appended bytes make the file as long as the claimed directory, so only the division by
    // 64 decides the entry count: 191 / 64 = 2 with 63 to spare.
    pak.append(63, 'z');
    testutil::WriteFile(dir / "x.pak", pak);
    testutil::RunResult r = Bspgrab(dir, {"x.pak"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("x.pak") + Writing("a.ent") + Writing("b.ent"), r.out);
}

TEST(Bspgrab, FatalConditions) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string after;  // what follows the "Extracting" line
    };
    std::string baddir = testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}});
    // Setting the directory offset (bytes 4 to 7) to 10 bytes before the end leaves the first
    // 64-byte entry with only 10 bytes to read.
    baddir.replace(4, 4, Bytes().U32(static_cast<std::uint32_t>(baddir.size()) - 10).b);
    // Each case runs alone and must end with status 5 and no file besides its input. Headers too
    // short to read are reported as "File not found". For q3.bsp, the "writing to" line appears
    // before the version check fails.
    const Case cases[] = {
        {"short.bsp", "\x1D\0", Fatal("File not found (short.bsp)")},
        {"empty.pak", "", Fatal("File not found (empty.pak)")},
        {"a.pak", testutil::Bsp29(kLight), Fatal("File is not a PACK file (a.pak)")},
        {"a.bsp", testutil::Pack({}), Fatal("File is not a BSP file (a.bsp)")},
        {"zeros.bsp", std::string(12, '\0'), Fatal("File is not a BSP file (zeros.bsp)")},
        {"h.pak", "PACK\x0C\0\0\0\x40", Fatal("PACK header too short (h.pak)")},
        {"h2.pak", "PACK", Fatal("PACK header too short (h2.pak)")},
        {"d.pak", baddir, Fatal("ReadBytes failed in PACKEntryIterator::More (bspgrab)")},
        {"q3.bsp", testutil::Ibsp(kLight, 46),
         Writing("q3.ent") + Fatal("Q2 BSP Version not 38, but 46")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testutil::WriteFile(dir / c.name, c.bytes);
        testutil::RunResult r = Bspgrab(dir, {c.name});
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(kBanner + Extracting(c.name) + c.after, r.out);
        EXPECT_EQ(1u, testutil::ListDir(dir.path()).size());  // nothing written
    }
}

// The walk stops at the first fatal file. a.ent, written before it, stays, and c.pak gets no .ent.
TEST(Bspgrab, FatalErrorStopsTheWalkButKeepsEarlierFiles) {
    TempDir dir;
    testutil::WriteFile(dir / "a.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}}));
    testutil::WriteFile(dir / "b.pak", testutil::Bsp29(kWorld));
    testutil::WriteFile(dir / "c.pak", testutil::Pack({{"maps/c.bsp", testutil::Bsp29(kLight)}}));
    testutil::RunResult r = Bspgrab(dir, {"*.pak"});
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(kBanner + Extracting("a.pak") + Writing("a.ent") + Extracting("b.pak") +
                  Fatal("File is not a PACK file (b.pak)"),
              r.out);
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "a.ent"));
    EXPECT_FALSE(testutil::FileExists(dir / "c.ent"));
}

// A map whose lump cannot be copied is not fatal: the run ends with status 0 and "entities not
// written", and the old .ent keeps its contents.
TEST(Bspgrab, DamagedMapsLeaveExistingFilesAlone) {
    // Each map's magic is a BSP's but its entities cannot be copied whole.
    std::string past_end = testutil::Bsp29(kLight);
    past_end.resize(past_end.size() - 1);  // the lump's final NUL is missing
    // huge claims a lump of 0xFFFFFFFF bytes at byte 12, with only 4 bytes of text behind it.
    std::string huge = Bytes().U32(29).U32(12).U32(0xFFFFFFFF).Raw("text").b;
    std::string nodir = Bytes().U32(29).U32(12).b;  // lump directory cut short
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"past.bsp", past_end}, {"huge.bsp", huge}, {"nodir.bsp", nodir}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testutil::WriteFile(dir / c.name, c.bytes);
        // "past.bsp" becomes "past.ent" by replacing its last three characters.
        std::string ent = std::string(c.name).replace(std::strlen(c.name) - 3, 3, "ent");
        testutil::WriteFile(dir / ent, "keep me");
        testutil::RunResult r = Bspgrab(dir, {c.name});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kBanner + Extracting(c.name) + Writing(ent) + "   entities not written\n", r.out);
        EXPECT_EQ("keep me", testutil::ReadFile(dir / ent));
        EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());  // no temporary left behind
    }
}

TEST(Bspgrab, OffsetsDoNotWrapAround) {
    // Entry offset plus lump offset passes 2^32; a 32-bit sum would land on
    // the real entities text at the start of the archive.
    TempDir dir;
    std::uint32_t entry = 12;
    // Layout: the 12-byte PACK header, then the 12-byte map header at byte 12, then one 64-byte
    // directory entry at byte 24 naming the map at offset 12 with size 12.
    std::string pak = Bytes().Raw("PACK").U32(entry + 12).U32(64).b;
    pak += Bytes().U32(29).U32(0xFFFFFFFF - entry + 1).U32(5).b;  // lump at 2^32
    pak += Bytes().Name("maps/wrap.bsp", 56).U32(entry).U32(12).b;
    testutil::WriteFile(dir / "w.pak", pak);
    testutil::RunResult r = Bspgrab(dir, {"w.pak"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("w.pak") + Writing("wrap.ent") + "   entities not written\n",
              r.out);
    // Not even an empty wrap.ent is left after the failed copy.
    EXPECT_FALSE(testutil::FileExists(dir / "wrap.ent"));
}

// A directory named a.ent makes that one write fail. The failure is reported and b.ent is still
// written, leaving three entries.
TEST(Bspgrab, UnwritableTargetIsReportedAndTheWalkGoesOn) {
    TempDir dir;
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/b.bsp", testutil::Bsp29(kWorld)}}));
    std::filesystem::create_directory(dir / "a.ent");  // cannot be replaced by a file
    testutil::RunResult r = Bspgrab(dir, {"p.pak"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("p.pak") + Writing("a.ent") + "   entities not written\n" +
                  Writing("b.ent"),
              r.out);
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "b.ent"));
    EXPECT_EQ(3u, testutil::ListDir(dir.path()).size());
}

// The new .ent must have mode 0666 filtered through the process umask.
TEST(Bspgrab, NewFilesGetTheUsualPermissions) {
    TempDir dir;
    testutil::WriteFile(dir / "a.bsp", testutil::Bsp29(kLight));
    ASSERT_EQ(0, Bspgrab(dir, {"a.bsp"}).status);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "a.ent").c_str(), &st));
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0666 & ~mask, st.st_mode & 0777);
}

// ------------------------------------------------------------- real maps

// The entities lump of a map, read straight from its header, less its NUL.
std::string LumpOf(const std::string& map, std::size_t at) {
    // p points at the map's own start; lump offsets in its header are relative to that point,
    // hence at + le(entry).
    const auto* p = reinterpret_cast<const unsigned char*>(map.data() + at);
    // Little-endian 32-bit read at p + i.
    auto le = [p](std::size_t i) {
        return std::uint32_t(p[i]) | std::uint32_t(p[i + 1]) << 8 | std::uint32_t(p[i + 2]) << 16 |
               std::uint32_t(p[i + 3]) << 24;
    };
    // An "IBSP" map has magic and version ahead of its first lump entry, so the entry starts at
    // byte 8; a version-29 map has only the version, so it starts at byte 4.
    std::size_t entry = std::memcmp(p, "IBSP", 4) == 0 ? 8 : 4;
    std::size_t ofs = at + le(entry), len = le(entry + 4);
    EXPECT_LE(ofs + len, map.size());
    EXPECT_EQ('\0', map[ofs + len - 1]);
    return map.substr(ofs, len - 1);
}

// Runs only when real map data is configured. Each linked map's .ent must equal its lump less the
// NUL, as found independently by LumpOf.
TEST(BspgrabRealData, EveryMapGivesItsLumpLessTheNul) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    std::map<std::string, std::string> expected;
    for (const std::string& bsp : testutil::LinkRealMaps(dir.path()))
        expected[bsp.substr(0, bsp.size() - 3) + "ent"] = LumpOf(testutil::ReadFile(dir / bsp), 0);
    // At least 100 maps must be linked, so an almost empty data set cannot pass.
    ASSERT_GE(expected.size(), 100u);
    testutil::RunResult r = Bspgrab(dir, {"*.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string::npos, r.out.find("not written"));
    for (const auto& [ent, text] : expected) {
        SCOPED_TRACE(ent);
        EXPECT_EQ(text, testutil::ReadFile(dir / ent));
    }
}

// The two "_nobsp" archives yield no map and add no file. copper_pak0.pak yields exactly the
// eleven listed .ent files.
TEST(BspgrabRealData, PackYieldsItsElevenMaps) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    std::filesystem::create_symlink(real + "/pak/copper_pak0.pak", dir / "copper_pak0.pak");
    for (const char* nobsp : {"copper_pak1_nobsp.pak", "qmin_pak0_nobsp.pak"})
        std::filesystem::create_symlink(real + "/pak/" + nobsp, dir / nobsp);
    testutil::RunResult r = Bspgrab(dir, {"*.pak"});
    EXPECT_EQ(0, r.status);
    std::string pak = testutil::ReadFile(real + "/pak/copper_pak0.pak");
    const char* maps[] = {"b_batt0", "b_batt1", "b_bh10",  "b_bh100", "b_bh25", "b_nail0",
                          "b_nail1", "b_rock0", "b_rock1", "b_shell0", "b_shell1"};
    std::vector<std::string> want = {"copper_pak0.pak", "copper_pak1_nobsp.pak",
                                     "qmin_pak0_nobsp.pak"};
    for (const char* m : maps) want.push_back(std::string(m) + ".ent");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, testutil::ListDir(dir.path()));
    // Check one map against the archive's own directory, found independently.
    std::size_t at = pak.find("maps/b_bh100.bsp");
    ASSERT_NE(std::string::npos, at);
    const auto* e = reinterpret_cast<const unsigned char*>(pak.data() + at + 56);
    // The name field is 56 bytes, so the entry's offset follows it. It is read little-endian and
    // handed to LumpOf as the map's start.
    std::size_t ofs = e[0] | e[1] << 8 | e[2] << 16 | std::size_t(e[3]) << 24;
    EXPECT_EQ(LumpOf(pak, ofs), testutil::ReadFile(dir / "b_bh100.ent"));
    // No entry was taken for a map without BSP magic.
    EXPECT_EQ(std::string::npos, r.out.find("urrk"));
}

// These real files all end with status 5. The IBSP version 46 map fails after its "writing to"
// line, and the other two are rejected as not BSP.
TEST(BspgrabRealData, OtherFormatsEndWithTheirMessages) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    struct Case {
        const char* file;
        std::string after;
    };
    const Case cases[] = {
        {"7dfps2020_testbox_ibsp46.bsp",
         Writing("7dfps2020_testbox_ibsp46.ent") + Fatal("Q2 BSP Version not 38, but 46")},
        {"bsp_tool_remakequake_bsp2_mp_lobby.bsp",
         Fatal("File is not a BSP file (bsp_tool_remakequake_bsp2_mp_lobby.bsp)")},
        {"librequake_fw_12bytes_zero.bsp",
         Fatal("File is not a BSP file (librequake_fw_12bytes_zero.bsp)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        std::filesystem::create_symlink(real + "/other/" + c.file, dir / c.file);
        testutil::RunResult r = Bspgrab(dir, {c.file});
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(kBanner + Extracting(c.file) + c.after, r.out);
        EXPECT_EQ(1u, testutil::ListDir(dir.path()).size());
    }
}

}  // namespace
