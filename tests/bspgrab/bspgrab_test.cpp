// The bspgrab program, run for real in a temporary directory: exact standard
// output, exit status and the bytes of every file it leaves behind.
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>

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

// The banner that starts standard output in each run shown below except --version. It comes before
// usage, progress lines and fatal messages alike.
const std::string kBanner =
    "Entity Extractor by the enttools developers\n"
    "  Code almost entirely based on the library author's KAM\n";

// Printed before each matched file. Its leading newline leaves a blank line after the banner or
// after the previous file's lines.
std::string Extracting(const std::string& name) {
    return "\n  Extracting entities from:  " + name + "\n";
}
std::string Writing(const std::string& ent) { return "   writing to: " + ent + "\n"; }
// The tests pair this framing with exit status 5 and expect nothing after it on standard output.
std::string Fatal(const std::string& message) {
    return "\nProgram Error: *** " + message + " ***\n";
}

// Runs the built program with the temporary directory as its working directory. Relative patterns
// and the .ent files written for pack entries land there.
testutil::RunResult Bspgrab(const TempDir& dir, std::vector<std::string> args) {
    return testutil::Run(BSPGRAB_EXE, args, dir.path());
}

// Every file left in the directory tree, by relative path, with its bytes.
std::map<std::string, std::string> Files(const TempDir& dir) {
    // A std::map keeps the paths sorted, so results compare equal whatever order the iterator
    // visits them in. The generic form uses '/' on every platform.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir.path()).generic_string()] =
                testutil::ReadFile(e.path().string());
    return files;
}

// Two different entity texts, so a check can tell which map's lump ended up in which .ent file.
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
    // With no argument nothing is read or written: the directory stays empty.
    EXPECT_TRUE(testutil::ListDir(dir.path()).empty());
}

TEST(Bspgrab, HelpAndVersionComeBeforeAnythingElse) {
    TempDir dir;
    testutil::WriteFile(dir / "a.bsp", testutil::Bsp29(kLight));
    // The usage text is captured from a run with no arguments, so each --help run below must print
    // exactly the same.
    const std::string usage = testutil::Run(BSPGRAB_EXE, {}, dir.path()).out;
    // Whichever of --help and --version comes first wins, and a file argument, even one with a bad
    // extension, is never checked.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"a.bsp", "--help"},
                                          {"bad.txt", "--help", "--version"}}) {
        testutil::RunResult r = Bspgrab(dir, args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(usage, r.out);
        EXPECT_EQ("", r.err);
    }
    testutil::RunResult r = Bspgrab(dir, {"a.bsp", "--version", "--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("bspgrab (enttools) " ENTTOOLS_VERSION "\n", r.out);
    EXPECT_EQ("", r.err);
    // Neither option reads a map: a.bsp gets no a.ent beside it.
    EXPECT_EQ(std::vector<std::string>{"a.bsp"}, testutil::ListDir(dir.path()));
}

TEST(Bspgrab, ExtensionMustBeExactlyPakOrBsp) {
    TempDir dir;
    testutil::WriteFile(dir / "MAPS.PAK", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}}));
    testutil::WriteFile(dir / "E1M1.BSP", testutil::Bsp29(kLight));
    testutil::WriteFile(dir / "e1m1.bsp", testutil::Bsp29(kLight));
    // Rejected forms are upper-case extensions, no extension, a longer one, a dot only in the
    // folder part, and .ent.
    for (const char* arg : {"MAPS.PAK", "E1M1.BSP", "e1m1", "e1m1.bspx", "maps.dir\\e1m1", "a.ent"}) {
        SCOPED_TRACE(arg);
        // Every argument is checked before the first map is read.
        testutil::RunResult r = Bspgrab(dir, {"e1m1.bsp", arg, "*.bsp"});
        // The bad argument stands between two valid ones, yet no Extracting line appears and the
        // status is the fatal 5.
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(kBanner + Fatal("extension .pak or .bsp is required"), r.out);
        EXPECT_EQ("", r.err);
    }
#ifdef _WIN32
    EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());  // E1M1.BSP and e1m1.bsp are one file
#else
    // On a case-sensitive file system MAPS.PAK, E1M1.BSP and e1m1.bsp are three files.
    EXPECT_EQ(3u, testutil::ListDir(dir.path()).size());
#endif
}

TEST(Bspgrab, EveryArgumentIsAPatternWalkedInOrder) {
    TempDir dir;
    testutil::WriteFile(dir / "maps/b.bsp", testutil::Bsp29(kWorld));
    testutil::WriteFile(dir / "maps/c.bsp", testutil::Bsp29(kLight));
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/d.bsp", testutil::Bsp29(kWorld)}}));
    // As the shell passes an unquoted maps/*.bsp, with a pattern and a
    // pattern that matches nothing among them.
    testutil::RunResult r =
        Bspgrab(dir, {"maps/c.bsp", "*.pak", "none/*.bsp", "maps/b.bsp", "maps/?.pak", "maps/c*.bsp"});
    // Patterns that match nothing are reported on standard error and make the status 1, but the
    // later arguments are still processed.
    EXPECT_EQ(1, r.status);
    // Arguments are handled in order, and maps/c.bsp is extracted twice, once named directly and
    // once through maps/c*.bsp. Pack entries write to the current directory (d.ent), while map
    // files get their .ent beside them.
    EXPECT_EQ(kBanner + Extracting("maps/c.bsp") + Writing("maps/c.ent") + Extracting("p.pak") +
                  Writing("d.ent") + Extracting("maps/b.bsp") + Writing("maps/b.ent") +
                  Extracting("maps/c.bsp") + Writing("maps/c.ent"),
              r.out);
    EXPECT_EQ("bspgrab: none/*.bsp: no file matches\nbspgrab: maps/?.pak: no file matches\n",
              r.err);
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "maps/b.ent"));
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "maps/c.ent"));
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "d.ent"));
}

TEST(Bspgrab, PatternMatchingNothingFails) {
    TempDir dir;
    std::filesystem::create_directory(dir / "dir.bsp");  // directories never match
    testutil::RunResult r = Bspgrab(dir, {"*.bsp"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner, r.out);
    EXPECT_EQ("bspgrab: *.bsp: no file matches\n", r.err);
    // A plain name that does not exist is treated like a pattern with no match, not as a fatal
    // error.
    r = Bspgrab(dir, {"nosuchdir/*.pak", "gone.bsp"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner, r.out);
    EXPECT_EQ("bspgrab: nosuchdir/*.pak: no file matches\nbspgrab: gone.bsp: no file matches\n",
              r.err);
}

TEST(Bspgrab, PackEntriesGoToTheCurrentDirectory) {
    TempDir dir;
    const std::string q2text = "{\n\"classname\" \"worldspawn\"\n\"sky\" \"unit1_\"\n}\n";
    const std::string full(47, 'f');  // maps/ + 47 + .bsp fills the name field: no NUL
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
                            {"maps/" + full + ".bsp", testutil::Bsp29(kWorld)},
                        }));
    // The '?' wildcard finds pak0.pak inside paks.
    testutil::RunResult r = Bspgrab(dir, {"paks/pak?.pak"});
    EXPECT_EQ(0, r.status);
    // Entries not ending exactly in .bsp are skipped silently (player.mdl, E1M2.BSP, e1m1.bspx).
    // fake.bsp gets the "urrk, not BSP" note and no file. A backslash-separated name yields
    // base1.ent, and the two test.bsp entries both write test.ent.
    EXPECT_EQ(kBanner + Extracting("paks/pak0.pak") + Writing("e1m1.ent") +
                  "   writing to: fake.ent  urrk, not BSP \n" + Writing("base1.ent") +
                  Writing("test.ent") + Writing("test.ent") + Writing(full + ".ent"),
              r.out);
    EXPECT_EQ("", r.err);
    std::map<std::string, std::string> files = Files(dir);
    // Only the pack is removed before comparing, so any stray output, such as a fake.ent or a
    // leftover temporary, fails the check.
    files.erase("paks/pak0.pak");
    // test.ent holds kWorld: the later maps/old/test.bsp entry overwrote the first.
    EXPECT_EQ((std::map<std::string, std::string>{{"e1m1.ent", kLight},
                                                  {"base1.ent", q2text},
                                                  {"test.ent", kWorld},
                                                  {full + ".ent", kWorld}}),
              files);
}

TEST(Bspgrab, BspFilesGiveEntFilesBesideThem) {
    TempDir dir;
    std::string big(100000, 'x');  // a lump of several pieces
    // A newline every 50 bytes gives the 100000-byte text many lines without changing its length.
    for (std::size_t i = 0; i < big.size(); i += 50) big[i] = '\n';
    testutil::WriteFile(dir / "maps/E1M1.BSP", testutil::Bsp29(kLight));
    testutil::WriteFile(dir / "maps/e1m2.bsp", testutil::Ibsp(big));
    testutil::WriteFile(dir / "maps/notes.txt", "x");
    // An existing .ent is replaced whole, not appended to.
    testutil::WriteFile(dir / "maps/e1m2.ent", "old text that is replaced");
    // A backslash in the pattern is accepted on both platforms, and the progress lines echo the
    // directory part as written.
    testutil::RunResult r = Bspgrab(dir, {"maps\\*.bsp"});
    EXPECT_EQ(0, r.status);
#ifdef _WIN32
    // Letter case does not count on Windows: "*.bsp" finds E1M1.BSP too.
    EXPECT_EQ(kBanner + Extracting("maps\\E1M1.BSP") + Writing("maps\\E1M1.ent") +
                  Extracting("maps\\e1m2.bsp") + Writing("maps\\e1m2.ent"),
              r.out);
    EXPECT_EQ(big, testutil::ReadFile(dir / "maps/e1m2.ent"));
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "maps/E1M1.ent"));
    // The '?' also matches regardless of case, and the progress line shows the name as found on
    // disk, E1M1.BSP.
    r = Bspgrab(dir, {"maps/e?m1.bsp"});
    EXPECT_EQ(kBanner + Extracting("maps/E1M1.BSP") + Writing("maps/E1M1.ent"), r.out);
#else
    // "*.bsp" matches exactly here, so E1M1.BSP stays out.
    EXPECT_EQ(kBanner + Extracting("maps\\e1m2.bsp") + Writing("maps\\e1m2.ent"), r.out);
    EXPECT_EQ(big, testutil::ReadFile(dir / "maps/e1m2.ent"));

    // Neither file matches: E1M1.BSP fails on the case of its extension and e1m2.bsp does not end
    // in 1.
    r = Bspgrab(dir, {"maps/E?M1.bsp"});
    EXPECT_EQ(kBanner, r.out);  // the extension is matched as written, too
    // The same holds for an absolute pattern, and a pattern with no match makes the status 1.
    r = Bspgrab(dir, {dir.path() + "/maps/*1.bsp"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner, r.out);
#endif
}

TEST(Bspgrab, OnlyTheCopiedBytesMustLieInTheFile) {
    std::string nonul = testutil::Bsp29(kLight);
    nonul.pop_back();  // the file ends right after the text; the size counts the NUL
    struct Case {
        const char* name;
        std::string bytes;
        std::string ent;
    };
    // Only the lump's own bytes are read. A lump of just its NUL gives an empty .ent, a zero-size
    // lump gives one even when its offset lies far past the end, and a lump whose counted NUL is
    // missing still gives its whole text.
    const Case cases[] = {
        {"one.bsp", testutil::Bsp29(""), ""},                           // just the NUL
        {"zero.bsp", Bytes().U32(29).U32(12).U32(0).b, ""},             // size 0
        {"far.bsp", Bytes().U32(29).U32(0xFFFFFFF0).U32(0).b, ""},      // size 0, far away
        {"nonul.bsp", nonul, kLight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testutil::WriteFile(dir / c.name, c.bytes);
        testutil::RunResult r = Bspgrab(dir, {c.name});
        // Swaps the last three characters, so "one.bsp" becomes "one.ent".
        std::string ent = std::string(c.name).replace(std::strlen(c.name) - 3, 3, "ent");
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kBanner + Extracting(c.name) + Writing(ent), r.out);
        EXPECT_EQ("", r.err);
        // ok shows that the file exists, which matters where the expected text is empty.
        bool ok = false;
        EXPECT_EQ(c.ent, testutil::ReadFile(dir / ent, &ok));
        EXPECT_TRUE(ok);
    }
}

TEST(Bspgrab, DirectorySizeRemainderIsIgnored) {
    TempDir dir;
    std::string pak = testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)},
                                      {"maps/b.bsp", testutil::Bsp29(kWorld)}});
    // Claim 2 entries and 63 bytes: the trailing bytes are no entry.
    pak.replace(8, 4, Bytes().U32(2 * 64 + 63).b);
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
    // Offset 4 holds the directory's offset. Pointing it 10 bytes before the end leaves less than
    // one 64-byte entry to read.
    baddir.replace(4, 4, Bytes().U32(static_cast<std::uint32_t>(baddir.size()) - 10).b);
    // These cover short or empty files reported as not found, a map named .pak and a pack named
    // .bsp rejected by their contents, cut-short pack headers, an unreadable directory, and a map
    // whose version the message rejects.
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
        // Only the input remains: no .ent and no temporary file, even for the q3 case that had
        // already announced its output file.
        EXPECT_EQ(1u, testutil::ListDir(dir.path()).size());  // nothing written
    }
}

TEST(Bspgrab, FatalErrorStopsTheWalkButKeepsEarlierFiles) {
    TempDir dir;
    testutil::WriteFile(dir / "a.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}}));
    // b.pak holds a map rather than a pack, so the walk stops there.
    testutil::WriteFile(dir / "b.pak", testutil::Bsp29(kWorld));
    testutil::WriteFile(dir / "c.pak", testutil::Pack({{"maps/c.bsp", testutil::Bsp29(kLight)}}));
    testutil::RunResult r = Bspgrab(dir, {"*.pak"});
    EXPECT_EQ(5, r.status);
    EXPECT_EQ(kBanner + Extracting("a.pak") + Writing("a.ent") + Extracting("b.pak") +
                  Fatal("File is not a PACK file (b.pak)"),
              r.out);
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "a.ent"));
    // c.pak is never reached, while a.ent from before the failure is kept.
    EXPECT_FALSE(testutil::FileExists(dir / "c.ent"));
}

TEST(Bspgrab, DamagedMapsLeaveExistingFilesAlone) {
    // Each map's magic is a BSP's but its entities cannot be copied whole.
    std::string past_end = testutil::Bsp29(kLight);
    past_end.resize(past_end.size() - 2);  // the text's last byte is missing too
    // The lump's size is the largest 32-bit value, so the lump cannot fit in the file.
    std::string huge = Bytes().U32(29).U32(12).U32(0xFFFFFFFF).Raw("text").b;
    std::string nodir = Bytes().U32(29).U32(12).b;  // lump directory cut short
    const std::string outside = "the entities lump lies outside the file";
    struct Case {
        const char* name;
        std::string bytes;
        std::string why;
    };
    const Case cases[] = {{"past.bsp", past_end, outside},
                          {"huge.bsp", huge, outside},
                          {"nodir.bsp", nodir, "the map's header is cut short"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testutil::WriteFile(dir / c.name, c.bytes);
        std::string ent = std::string(c.name).replace(std::strlen(c.name) - 3, 3, "ent");
        // An older .ent that must survive the failed copy unchanged.
        testutil::WriteFile(dir / ent, "keep me");
        testutil::RunResult r = Bspgrab(dir, {c.name});
        // Status 1, a reported failure, not the fatal 5.
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kBanner + Extracting(c.name) + Writing(ent) + "   entities not written\n", r.out);
        EXPECT_EQ("bspgrab: " + ent + ": not written: " + c.why + "\n", r.err);
        EXPECT_EQ("keep me", testutil::ReadFile(dir / ent));
        EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());  // no temporary left behind
    }
}

// Standard output and standard error into one file, as `> log 2>&1` sends
// them: every progress line and message whole, in the order they were made
// (a buffered progress would come all at the end, or cut by a message).
TEST(Bspgrab, ProgressAndMessagesComeInTheirOrderALineAtATime) {
    TempDir dir;
    // The middle map's lump claims the largest 32-bit size, so its copy fails while its neighbours
    // succeed.
    const std::string huge = Bytes().U32(29).U32(12).U32(0xFFFFFFFF).Raw("text").b;
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/b.bsp", huge},
                                                       {"maps/c.bsp", testutil::Bsp29(kWorld)}}));
    // RunMerged sends both streams into one file, so the expected text fixes how they interleave.
    testutil::RunResult r =
        testutil::RunMerged(BSPGRAB_EXE, {"p.pak", "none/*.bsp", "p.pak"}, dir.path());
    EXPECT_EQ(1, r.status);
    const std::string walk =
        Extracting("p.pak") + Writing("a.ent") + Writing("b.ent") + "   entities not written\n" +
        "bspgrab: b.ent: not written: the entities lump lies outside the file\n" + Writing("c.ent");
    // The same pack given twice yields the same block twice, with the no-match message between the
    // two in argument order.
    EXPECT_EQ(kBanner + walk + "bspgrab: none/*.bsp: no file matches\n" + walk, r.out);
}

TEST(Bspgrab, OffsetsDoNotWrapAround) {
    // Entry offset plus lump offset passes 2^32; a 32-bit sum would land on
    // the real entities text at the start of the archive.
    TempDir dir;
    std::uint32_t entry = 12;
    // The header holds the magic, the directory offset 24 (after the 12-byte header and the
    // 12-byte map) and a directory size of 64 for one entry.
    std::string pak = Bytes().Raw("PACK").U32(entry + 12).U32(64).b;
    // The map sits at offset 12. Its lump offset is 2^32 - 12, so adding the entry's 12 gives
    // exactly 2^32, which a 32-bit sum would wrap to 0.
    pak += Bytes().U32(29).U32(0xFFFFFFFF - entry + 1).U32(5).b;  // lump at 2^32
    // The directory entry is a 56-byte name followed by the map's offset 12 and size 12.
    pak += Bytes().Name("maps/wrap.bsp", 56).U32(entry).U32(12).b;
    testutil::WriteFile(dir / "w.pak", pak);
    testutil::RunResult r = Bspgrab(dir, {"w.pak"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + Extracting("w.pak") + Writing("wrap.ent") + "   entities not written\n",
              r.out);
    EXPECT_EQ("bspgrab: wrap.ent: not written: the entities lump lies outside the file\n", r.err);
    // Nothing is created at all, not even an empty file.
    EXPECT_FALSE(testutil::FileExists(dir / "wrap.ent"));
}

TEST(Bspgrab, UnwritableTargetIsReportedAndTheWalkGoesOn) {
    TempDir dir;
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/b.bsp", testutil::Bsp29(kWorld)}}));
    std::filesystem::create_directory(dir / "a.ent");  // cannot be replaced by a file
    testutil::RunResult r = Bspgrab(dir, {"p.pak"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + Extracting("p.pak") + Writing("a.ent") + "   entities not written\n" +
                  Writing("b.ent"),
              r.out);
    // The expected text uses this platform's strerror(EISDIR), so it holds on either system.
    EXPECT_EQ("bspgrab: a.ent: not written: " + std::string(std::strerror(EISDIR)) + "\n", r.err);
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "b.ent"));
    // The remaining entries are p.pak, the a.ent folder and b.ent, so the refused write left no
    // temporary file.
    EXPECT_EQ(3u, testutil::ListDir(dir.path()).size());
}

#ifndef _WIN32
// Root may write any file, so where the tests run as root the program runs
// as an ordinary user for the cases that need write protection to hold.
testutil::RunResult BspgrabAsUser(const TempDir& dir, std::vector<std::string> args) {
    // As root the program runs through setpriv with uid and gid 65534 and no supplementary groups.
    // Any other user already lacks root's override.
    if (geteuid() != 0) return Bspgrab(dir, args);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", BSPGRAB_EXE});
    return testutil::Run("/usr/bin/setpriv", args, dir.path());
}

// Gives a file or folder to the user BspgrabAsUser runs as.
void GiveAway(const std::string& path) {
    if (geteuid() != 0) return;
    // lchown changes a symbolic link itself, not its target, so links can be given away too.
    ASSERT_EQ(0, lchown(path.c_str(), 65534, 65534)) << path;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    // Keeps only the permission bits, including the setuid, setgid and sticky bits, and gives 0
    // when stat fails.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Bspgrab, ReplacingRespectsProtectionPermissionsAndLinks) {
    TempDir dir;
    GiveAway(dir.path());
    std::filesystem::create_directory(dir / "real");
    GiveAway(dir / "real");
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/ro.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/own.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/link.bsp", testutil::Bsp29(kWorld)},
                                                       {"maps/new.bsp", testutil::Bsp29(kWorld)}}));
    for (const char* name : {"ro.ent", "own.ent", "real/target"}) {
        testutil::WriteFile(dir / name, "old");
        GiveAway(dir / name);
    }
    // ro.ent is read-only to everyone, own.ent is writable only by its owner, and real/target is
    // reached through the relative link link.ent.
    ASSERT_EQ(0, chmod((dir / "ro.ent").c_str(), 0444));
    ASSERT_EQ(0, chmod((dir / "own.ent").c_str(), 0604));
    ASSERT_EQ(0, chmod((dir / "real/target").c_str(), 0600));
    std::filesystem::create_symlink("real/target", dir / "link.ent");
    GiveAway(dir / "link.ent");

    testutil::RunResult r = BspgrabAsUser(dir, {"p.pak"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + Extracting("p.pak") + Writing("ro.ent") + "   entities not written\n" +
                  Writing("own.ent") + Writing("link.ent") + Writing("new.ent"),
              r.out);
    // Only ro.ent is refused, with EACCES, although the folder would allow a rename over it.
    EXPECT_EQ("bspgrab: ro.ent: not written: " + std::string(std::strerror(EACCES)) + "\n", r.err);
    EXPECT_EQ("old", testutil::ReadFile(dir / "ro.ent"));
    EXPECT_EQ(0444u, ModeOf(dir / "ro.ent"));
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "own.ent"));
    // own.ent gets the new text and keeps its mode.
    EXPECT_EQ(0604u, ModeOf(dir / "own.ent"));
    // The link is still a link, and its target got the text while keeping 0600.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ent"));
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "real/target"));
    EXPECT_EQ(0600u, ModeOf(dir / "real/target"));
    // umask can only be read by setting it, so it is set to 0 and put straight back. A new .ent
    // must get 0666 less that mask.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0666 & ~mask, ModeOf(dir / "new.ent"));
    // No temporary file is left in either folder.
    EXPECT_EQ((std::vector<std::string>{"link.ent", "new.ent", "own.ent", "p.pak", "real", "ro.ent"}),
              testutil::ListDir(dir.path()));
    EXPECT_EQ(std::vector<std::string>{"target"}, testutil::ListDir(dir / "real"));
}

// A .ent written again is the user's file, as an ordinary overwrite would
// keep it: one that has other hard links is written in place, so every
// link sees the new text, and so is one the user may write in a folder the
// user may not.
TEST(Bspgrab, EntWithLinksOrInAClosedFolderIsWrittenInPlace) {
    TempDir dir;
    GiveAway(dir.path());
    std::filesystem::create_directory(dir / "maps");
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/a.bsp", testutil::Bsp29(kLight)}}));
    testutil::WriteFile(dir / "a.ent", "old");
    // also.ent is a second hard link to the same file as a.ent.
    ASSERT_EQ(0, link((dir / "a.ent").c_str(), (dir / "also.ent").c_str()));
    testutil::WriteFile(dir / "maps/e1m1.bsp", testutil::Bsp29(kWorld));
    testutil::WriteFile(dir / "maps/e1m1.ent", "old");
    // also.ent needs no lchown of its own, since it is the same file as a.ent.
    for (const char* name : {"p.pak", "a.ent", "maps/e1m1.ent"}) GiveAway(dir / name);
    // Closed to the user: root's where the program runs as a user, else the
    // user's own without write permission.
    if (geteuid() != 0) {
        ASSERT_EQ(0, chmod((dir / "maps").c_str(), 0555));
    }

    testutil::RunResult r = BspgrabAsUser(dir, {"p.pak", "maps/e1m1.bsp"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + Extracting("p.pak") + Writing("a.ent") + Extracting("maps/e1m1.bsp") +
                  Writing("maps/e1m1.ent"),
              r.out);
    EXPECT_EQ("", r.err);
    // Both names show the new text, so the file was written through in place rather than renamed
    // over.
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "a.ent"));
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "also.ent"));
    // Rewritten although the maps folder takes no new names.
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "maps/e1m1.ent"));
    // Nothing new appears beside the .ent in the closed folder.
    EXPECT_EQ((std::vector<std::string>{"e1m1.bsp", "e1m1.ent"}), testutil::ListDir(dir / "maps"));
    EXPECT_EQ((std::vector<std::string>{"a.ent", "also.ent", "maps", "p.pak"}),
              testutil::ListDir(dir.path()));
}

TEST(Bspgrab, InterruptedRunLeavesNoTemporaryFile) {
    // A sparse map whose 256 MB lump takes a while to copy; the run is
    // stopped as soon as its temporary file appears, then signalled.
    const std::uint32_t lumpsize = 256u << 20;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        testutil::WriteFile(dir / "big.bsp", Bytes().U32(29).U32(12).U32(lumpsize).b);
        // Only the 12-byte header is written; truncate extends the file to header plus lump, and
        // the added bytes read as zeros.
        ASSERT_EQ(0, truncate((dir / "big.bsp").c_str(), 12 + off_t{lumpsize}));
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // IN_CREATE on the directory reports the first new entry, which is the temporary file.
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
        const std::string exe = BSPGRAB_EXE;
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("big.bsp"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is discarded, since nothing here reads it.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The non-portable addchdir_np action starts the child in the test directory.
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        pid_t pid;
        ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
        char events[4096];
        // read blocks until the first creation event, so the stop below follows right after the
        // temporary file appears.
        bool created = read(watch, events, sizeof events) > 0;
        // SIGSTOP freezes the child so the listing sees the temporary file before any signal is
        // sent.
        kill(pid, SIGSTOP);
        close(watch);
        EXPECT_TRUE(created);
        EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());  // the map and the temporary file
        // The signal stays pending while the child is stopped and is delivered on SIGCONT. The
        // child must then remove the temporary file and end by that same signal.
        kill(pid, sig);
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(std::vector<std::string>{"big.bsp"}, testutil::ListDir(dir.path()));
    }
}

#else
// Windows: the read-only attribute refuses an overwrite, and what the old
// file had beside its bytes (here its hidden attribute) stays.
TEST(Bspgrab, ReplacingRespectsReadOnlyAndAttributes) {
    TempDir dir;
    testutil::WriteFile(dir / "p.pak", testutil::Pack({{"maps/ro.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/own.bsp", testutil::Bsp29(kLight)},
                                                       {"maps/new.bsp", testutil::Bsp29(kWorld)}}));
    for (const char* name : {"ro.ent", "own.ent"}) testutil::WriteFile(dir / name, "old");
    auto wide = [&dir](const char* name) { return std::filesystem::path(dir / name).wstring(); };
    ASSERT_TRUE(SetFileAttributesW(wide("ro.ent").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(wide("own.ent").c_str(), FILE_ATTRIBUTE_HIDDEN));

    testutil::RunResult r = Bspgrab(dir, {"p.pak"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + Extracting("p.pak") + Writing("ro.ent") + "   entities not written\n" +
                  Writing("own.ent") + Writing("new.ent"),
              r.out);
    EXPECT_EQ("bspgrab: ro.ent: not written: " + std::string(std::strerror(EACCES)) + "\n", r.err);
    EXPECT_EQ("old", testutil::ReadFile(dir / "ro.ent"));
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "own.ent"));
    EXPECT_NE(0u, GetFileAttributesW(wide("own.ent").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(kWorld, testutil::ReadFile(dir / "new.ent"));
    EXPECT_EQ((std::vector<std::string>{"new.ent", "own.ent", "p.pak", "ro.ent"}),
              testutil::ListDir(dir.path()));
    SetFileAttributesW(wide("ro.ent").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Ctrl-Break (Ctrl-C cannot be sent to another process group) while the
// lump of a large map is being copied: the temporary file goes, and the
// program ends as the console's handler ends it.
TEST(Bspgrab, InterruptedRunLeavesNoTemporaryFile) {
    const std::uint32_t lumpsize = 256u << 20;
    TempDir dir;
    testutil::WriteFile(dir / "big.bsp", Bytes().U32(29).U32(12).U32(lumpsize).b);
    // resize_file extends the file with zeros, as truncate does in the POSIX test.
    std::filesystem::resize_file(dir / "big.bsp", 12 + std::uintmax_t{lumpsize});
    // Hosts whose ntdll exports wine_get_version are skipped, for the reason given in the skip
    // message.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine delivers no console control events to another process";
    // The program shares this process's console.
    if (GetConsoleProcessList(nullptr, 0) == 0) {
        FreeConsole();
        ASSERT_TRUE(AllocConsole());
    }
    std::wstring exe = std::filesystem::path(BSPGRAB_EXE).wstring();
    std::wstring line = L"bspgrab big.bsp";
    // The NUL handle is made inheritable, so the child can use it for all three standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null;
    start.hStdOutput = null;
    start.hStdError = null;
    PROCESS_INFORMATION child{};
    // CREATE_NEW_PROCESS_GROUP makes the child's id a group id that GenerateConsoleCtrlEvent can
    // target. Ctrl-C is disabled in such a group, hence Ctrl-Break.
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP, nullptr,
                               std::filesystem::path(dir.path()).wstring().c_str(), &start, &child));
    CloseHandle(null);
    // Stopped as soon as its temporary file appears; the handler runs on a
    // thread of its own all the same.
    bool created = false;
    // Polls up to 20000 listings, and two entries mean the temporary file exists.
    for (int i = 0; i < 20000 && !created; ++i)
        created = testutil::ListDir(dir.path()).size() == 2;  // the map and the temporary file
    // Only the main thread is suspended, so the control handler can still run on a thread of its
    // own.
    SuspendThread(child.hThread);
    EXPECT_TRUE(created);
    EXPECT_EQ(2u, testutil::ListDir(dir.path()).size());
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId));
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    // The child gets 60 seconds at most to end.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 60000));
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    // This exit code shows the event went on to the default handler after the temporary file was
    // removed.
    EXPECT_EQ(DWORD{STATUS_CONTROL_C_EXIT}, code);
    EXPECT_EQ(std::vector<std::string>{"big.bsp"}, testutil::ListDir(dir.path()));
}

#endif

TEST(Bspgrab, FailedWriteOfStandardOutputFails) {
    TempDir dir;
    testutil::WriteFile(dir / "a.bsp", testutil::Bsp29(kLight));
    struct Case {
        std::vector<std::string> args;
        int status;
        bool reported;
    };
    // Runs that would otherwise succeed end with 1 and report the failed write on standard error.
    // The fatal case keeps 5 and reports nothing.
    const Case cases[] = {{{"a.bsp"}, 1, true},
                          {{"--version"}, 1, true},
                          {{"--help"}, 1, true},
                          {{}, 1, true},
                          {{"a.txt"}, 5, false}};  // a fatal error keeps its status
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
        testutil::RunResult r = testutil::RunWithFailingOutput(BSPGRAB_EXE, c.args, dir.path());
        EXPECT_EQ(c.status, r.status);
        if (c.reported)
            EXPECT_TRUE(testutil::IsFailedOutputLine(r.err, "bspgrab: standard output: cannot write: "))
                << r.err;
        else
            EXPECT_EQ("", r.err);
    }
    // The .ent is still written, since only standard output fails.
    EXPECT_EQ(kLight, testutil::ReadFile(dir / "a.ent"));
}

// ------------------------------------------------------------- real maps

// The entities lump of a map, read straight from its header, less its NUL.
std::string LumpOf(const std::string& map, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(map.data() + at);
    auto le = [p](std::size_t i) {
        return std::uint32_t(p[i]) | std::uint32_t(p[i + 1]) << 8 | std::uint32_t(p[i + 2]) << 16 |
               std::uint32_t(p[i + 3]) << 24;
    };
    // A header starting with "IBSP" has its entities entry at offset 8, any other at 4.
    std::size_t entry = std::memcmp(p, "IBSP", 4) == 0 ? 8 : 4;
    // Adding `at` makes the offset absolute when the map lies inside a pack; len counts the lump's
    // NUL.
    std::size_t ofs = at + le(entry), len = le(entry + 4);
    EXPECT_LE(ofs + len, map.size());
    // The lump's last byte must be NUL, and it is dropped from the result.
    EXPECT_EQ('\0', map[ofs + len - 1]);
    return map.substr(ofs, len - 1);
}

TEST(BspgrabRealData, EveryMapGivesItsLumpLessTheNul) {
    std::string real = testutil::RealData();
    // Skipped when no real map data path is set.
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    std::map<std::string, std::string> expected;
    for (const std::string& bsp : testutil::LinkRealMaps(dir.path()))
        expected[bsp.substr(0, bsp.size() - 3) + "ent"] = LumpOf(testutil::ReadFile(dir / bsp), 0);
    // At least 100 maps must be found, so an empty or shrunken data set fails instead of passing
    // trivially.
    ASSERT_GE(expected.size(), 100u);
    testutil::RunResult r = Bspgrab(dir, {"*.bsp"});
    EXPECT_EQ(0, r.status);
    // No map in the real data may fail its copy.
    EXPECT_EQ(std::string::npos, r.out.find("not written"));
    for (const auto& [ent, text] : expected) {
        SCOPED_TRACE(ent);
        EXPECT_EQ(text, testutil::ReadFile(dir / ent));
    }
}

TEST(BspgrabRealData, PackYieldsItsElevenMaps) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    testutil::LinkFile(real + "/pak/copper_pak0.pak", dir / "copper_pak0.pak");
    // Packs without maps must add nothing but themselves to the directory.
    for (const char* nobsp : {"copper_pak1_nobsp.pak", "qmin_pak0_nobsp.pak"})
        testutil::LinkFile(real + "/pak/" + nobsp, dir / nobsp);
    testutil::RunResult r = Bspgrab(dir, {"*.pak"});
    EXPECT_EQ(0, r.status);
    std::string pak = testutil::ReadFile(real + "/pak/copper_pak0.pak");
    const char* maps[] = {"b_batt0", "b_batt1", "b_bh10",  "b_bh100", "b_bh25", "b_nail0",
                          "b_nail1", "b_rock0", "b_rock1", "b_shell0", "b_shell1"};
    std::vector<std::string> want = {"copper_pak0.pak", "copper_pak1_nobsp.pak",
                                     "qmin_pak0_nobsp.pak"};
    for (const char* m : maps) want.push_back(std::string(m) + ".ent");
    // Sorted so it compares with ListDir, whose results throughout are in name order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, testutil::ListDir(dir.path()));
    // Check one map against the archive's own directory, found independently.
    std::size_t at = pak.find("maps/b_bh100.bsp");
    ASSERT_NE(std::string::npos, at);
    // A directory entry's name field is 56 bytes, so the map's offset follows at +56.
    const auto* e = reinterpret_cast<const unsigned char*>(pak.data() + at + 56);
    // Little-endian; the top byte is widened before shifting so a high bit cannot overflow int.
    std::size_t ofs = e[0] | e[1] << 8 | e[2] << 16 | std::size_t(e[3]) << 24;
    EXPECT_EQ(LumpOf(pak, ofs), testutil::ReadFile(dir / "b_bh100.ent"));
    // No entry in this pack was judged not to be a map.
    EXPECT_EQ(std::string::npos, r.out.find("urrk"));
}

TEST(BspgrabRealData, OtherFormatsEndWithTheirMessages) {
    std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    struct Case {
        const char* file;
        std::string after;
    };
    // One map is refused for its version after its Writing line, and two files are rejected as not
    // BSP files before any output.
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
        testutil::LinkFile(real + "/other/" + c.file, dir / c.file);
        testutil::RunResult r = Bspgrab(dir, {c.file});
        EXPECT_EQ(5, r.status);
        EXPECT_EQ(kBanner + Extracting(c.file) + c.after, r.out);
        // Only the linked input remains, so nothing was written.
        EXPECT_EQ(1u, testutil::ListDir(dir.path()).size());
    }
}

}  // namespace
