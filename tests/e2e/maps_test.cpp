// The reading programs over maps and archives, run for real: every report
// must be byte for byte the report of the same program over .ent files that
// hold the same texts, the maps named where the files were, and every map
// announced, or said to be unreadable, on standard error.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "mapfixtures.h"
#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

struct Program {
    const char* exe;
    const char* name;
    const char* progress;  // before each name on standard error
    std::vector<std::string> args;
};
const Program kPrograms[] = {
    {KVCENSUS_EXE, "kvcensus", "reading: ", {"sounds", "style", "spawnflags", "origin"}},
    {KVCENSUS_EXE, "kvcensus", "reading: ", {}},
    {KEYCENSUS_EXE, "keycensus", "reading: ", {}},
    {KEYCENSUS_EXE, "keycensus", "reading: ", {"light"}},
    {KVHUNT_EXE, "kvhunt", "reading ", {"light", "style"}},
    {KVHUNT_EXE, "kvhunt", "reading ", {"worldspawn"}},
};

const pakfix::Form& FormNamed(const std::string& what) {
    for (const pakfix::Form& f : pakfix::Forms())
        if (what == f.what) return f;
    throw std::runtime_error("no form " + what);
}

std::string Map(const std::string& form, const std::string& text) {
    return pakfix::Map(FormNamed(form), text);
}

// A map whose entities lump holds `text` with no NUL behind it.
std::string MapWithoutNul(const std::string& form, const std::string& text) {
    const pakfix::Form& f = FormNamed(form);
    std::string map = pakfix::Map(f, text);
    const std::string size = testutil::Bytes().U32(static_cast<std::uint32_t>(text.size())).b;
    map.replace(f.head.size() + 4, 4, size);
    return map;
}

// A map whose entities lump runs past its end, and what containers says of it.
struct Damaged {
    std::string bytes, error;
};
Damaged DamagedMap() {
    const pakfix::Form& f = FormNamed("BSP 29");
    std::string map = pakfix::Map(f, testutil::Block("light", {{"style", "66"}}));
    const pakfix::LumpEntry lump = pakfix::Directory(f, map)[0];
    const std::uint32_t size = static_cast<std::uint32_t>(map.size());  // from its offset: too long
    map.replace(f.head.size() + 4, 4, testutil::Bytes().U32(size).b);
    return {map, "lump 0 (offset " + std::to_string(lump.offset) + ", size " +
                     std::to_string(size) + ") runs past the end of the map (" +
                     std::to_string(map.size()) + " bytes)"};
}

std::string World(const std::string& sounds) {
    return testutil::Block("worldspawn", {{"sounds", sounds}, {"wad", "gfx\\base.wad"}});
}
std::string Light(const std::string& style, const std::string& origin) {
    return testutil::Block("light", {{"origin", origin}, {"style", style}, {"spawnflags", "1"}});
}

// A map as a program reads it: its name, and its text, or the error that
// containers gives for it.
struct Read {
    std::string shown;
    std::optional<std::string> text;
    std::string error;
};

// The texts of the fixture maps: CR LF lines, a Ctrl-Z with a block behind
// it that must not count, a lump without its NUL, a block cut off at the end
// of a map, which must not run into the next map.
const std::string kStart = World("4") + Light("1", "0 0 0");
const std::string kDmStart = World("7") + Light("2", "8 8 8");
const std::string kE1m1 = "{\r\n\"classname\" \"light\"\r\n\"style\" \"3\"\r\n}\r\n\x1a" + Light("99", "9 9 9");
const std::string kBsp2 = World("2") + "{\n\"classname\" \"light\"\n\"style\" \"12\"\n";
const std::string kHalfLife = Light("5", "1 2 3") + "junk outside blocks\n";
const std::string kQuake3 = World("9") + Light("1", "0 0 0");
const std::string kNotes = Light("77", "7 7 7");

// Writes the fixture folder id1/: a PACK with maps of two forms, two of the
// same base name, a damaged map between two good ones, an entry that is no
// map and an extension in capitals; an archive without maps; loose maps of
// three forms and a file that is no map between them; and a text file,
// which is read as text. Returns the maps as the programs read "id1/*".
std::vector<Read> WriteFixture(const TempDir& dir) {
    const Damaged damaged = DamagedMap();
    testutil::WriteFile(dir / "id1/pak0.pak",
                        testutil::Pack({{"maps/start.bsp", Map("BSP 29", kStart)},
                                        {"gfx/palette.lmp", std::string(768, '\x07')},
                                        {"maps/broken.bsp", damaged.bytes},
                                        {"maps/dm/start.bsp", Map("IBSP 38", kDmStart)},
                                        {"MAPS\\E1M1.BSP", MapWithoutNul("BSP 29", kE1m1)}}));
    testutil::WriteFile(dir / "id1/pak1.PAK", testutil::Pack({{"sound/null.wav", "RIFF"}}));
    testutil::WriteFile(dir / "id1/a.bsp", Map("BSP2", kBsp2));
    testutil::WriteFile(dir / "id1/b.bsp", Map("BSP 30", kHalfLife));
    testutil::WriteFile(dir / "id1/bad.bsp", std::string(12, '\0'));
    testutil::WriteFile(dir / "id1/c.BSP", Map("IBSP 46", kQuake3));
    testutil::WriteFile(dir / "id1/notes.txt", kNotes);
    return {{"id1/a.bsp", kBsp2, ""},
            {"id1/b.bsp", kHalfLife, ""},
            {"id1/bad.bsp", std::nullopt, "not a map of a known form (first bytes version 0)"},
            {"id1/c.BSP", kQuake3, ""},
            {"id1/notes.txt", kNotes, ""},
            {"id1/pak0.pak:maps/start.bsp", kStart, ""},
            {"id1/pak0.pak:maps/broken.bsp", std::nullopt, damaged.error},
            {"id1/pak0.pak:maps/dm/start.bsp", kDmStart, ""},
            {"id1/pak0.pak:MAPS\\E1M1.BSP", kE1m1, ""}};
}

std::string Replaced(std::string text, const std::map<std::string, std::string>& names) {
    for (const auto& [from, to] : names)
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// The good maps' texts as .ent files under ents/, in reading order; the
// names of those files mapped to the maps' names.
std::map<std::string, std::string> WriteEnts(const TempDir& dir, const std::vector<Read>& maps) {
    std::map<std::string, std::string> names;
    for (const Read& m : maps) {
        if (!m.text) continue;
        const std::string ent = "ents/" + std::to_string(100 + names.size()) + ".ent";
        testutil::WriteFile(dir / ent, *m.text);
        names[ent] = m.shown;
    }
    return names;
}

std::vector<std::string> With(std::vector<std::string> front, const std::vector<std::string>& args) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
}

std::string Said(const Program& p, const Read& m) {
    return std::string(p.name) + ": " + m.shown + ": " + m.error + "\n";
}

TEST(Maps, MapsAndArchivesReadAsTheirEntFilesWouldBe) {
    TempDir dir;
    const std::vector<Read> maps = WriteFixture(dir);
    const std::map<std::string, std::string> names = WriteEnts(dir, maps);
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(std::string(p.name) + " " + testing::PrintToString(p.args));
        const RunResult ents = testutil::Run(p.exe, With({"-f", "ents/*.ent"}, p.args), dir.path());
        ASSERT_EQ(0, ents.status) << ents.err;
        ASSERT_NE("", ents.out);
        const RunResult r = testutil::Run(p.exe, With({"-f", "id1/*"}, p.args), dir.path());
        std::string err;
        for (const Read& m : maps) {
            err += p.progress + m.shown + "\n";
            if (!m.text) err += Said(p, m);
        }
        EXPECT_EQ(Replaced(ents.out, names), r.out);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(1, r.status);
    }
}

// A name list may name maps and archives among its files: each map is one
// more listed file, announced on standard output under its name, and a
// block that one text leaves open runs on into the next, as between listed
// .ent files.
TEST(Maps, NameListNamesMapsAndArchives) {
    TempDir dir;
    const std::vector<Read> maps = WriteFixture(dir);
    const std::map<std::string, std::string> names = WriteEnts(dir, maps);
    testutil::WriteFile(dir / "@mlist", "");
    testutil::WriteFile(dir / "mlist", "id1/a.bsp id1/pak0.pak\nid1/bad.bsp\tid1/c.BSP\n");
    testutil::WriteFile(dir / "@elist", "");
    testutil::WriteFile(dir / "elist", "ents/100.ent ents/104.ent ents/105.ent ents/106.ent\n"
                                      "ents/102.ent\n");
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(std::string(p.name) + " " + testing::PrintToString(p.args));
        const RunResult ents = testutil::Run(p.exe, With({"-f", "@elist"}, p.args), dir.path());
        ASSERT_EQ(0, ents.status) << ents.err;
        const RunResult r = testutil::Run(p.exe, With({"-f", "@mlist"}, p.args), dir.path());
        EXPECT_EQ(Replaced(Replaced(ents.out, names), {{"@elist", "@mlist"}}), r.out);
        EXPECT_EQ(p.progress + std::string("@mlist\n") + Said(p, maps[6]) + Said(p, maps[2]), r.err);
        EXPECT_EQ(1, r.status);
    }
}

// Only the maps and archives that a pattern matches are read whole; the
// default pattern stays *.ent, and a map that is read well leaves the
// status at 0.
TEST(Maps, GoodMapsAloneEndWithStatusZero) {
    TempDir dir;
    testutil::WriteFile(dir / "e1m1.bsp", Map("BSP 29", kStart));
    testutil::WriteFile(dir / "e1m1.ent", kDmStart);
    const RunResult def = testutil::Run(KVCENSUS_EXE, {"sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  7\n", def.out);
    EXPECT_EQ("reading: e1m1.ent\n", def.err);
    EXPECT_EQ(0, def.status);
    const RunResult map = testutil::Run(KVCENSUS_EXE, {"-f", "*.bsp", "sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  4\n", map.out);
    EXPECT_EQ("reading: e1m1.bsp\n", map.err);
    EXPECT_EQ(0, map.status);
}

}  // namespace
