// The reading programs over maps and archives, run for real: every report
// must be byte for byte the report of the same program over .ent files that
// hold the same texts, the maps named where the files were, and every map
// announced, or said to be unreadable, on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "mapfixtures.h"
#include "mapforms.h"
#include "mapsource.h"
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

std::uint32_t Le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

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
const std::string kE1m1 =
    "{\r\n\"classname\" \"light\"\r\n\"style\" \"3\"\r\n}\r\n\x1a" + Light("99", "9 9 9");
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

std::vector<std::string> With(std::vector<std::string> front,
                              const std::vector<std::string>& args) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
}

std::string Said(const Program& p, const Read& m) {
    return std::string(p.name) + ": " + m.shown + ": " + m.error + "\n";
}

// Every program over the maps that `pattern` matches gives the report it
// gives over their texts as .ent files, with the maps' names; a progress
// line per map, a line for each map it cannot read, and status 1 if any.
void ExpectReadAsEntFiles(const TempDir& dir, const std::vector<Read>& maps,
                          const std::string& pattern) {
    const std::map<std::string, std::string> names = WriteEnts(dir, maps);
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(std::string(p.name) + " " + testing::PrintToString(p.args));
        const RunResult ents = testutil::Run(p.exe, With({"-f", "ents/*.ent"}, p.args), dir.path());
        ASSERT_EQ(0, ents.status) << ents.err;
        ASSERT_NE("", ents.out);
        const RunResult r = testutil::Run(p.exe, With({"-f", pattern}, p.args), dir.path());
        std::string err;
        for (const Read& m : maps) {
            err += p.progress + m.shown + "\n";
            if (!m.text) err += Said(p, m);
        }
        EXPECT_EQ(Replaced(ents.out, names), r.out);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(names.size() < maps.size() ? 1 : 0, r.status);
    }
}

TEST(Maps, MapsAndArchivesReadAsTheirEntFilesWouldBe) {
    TempDir dir;
    const std::vector<Read> maps = WriteFixture(dir);
    ExpectReadAsEntFiles(dir, maps, "id1/*");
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
    testutil::WriteFile(dir / "elist",
                        "ents/100.ent ents/104.ent ents/105.ent ents/106.ent\n"
                        "ents/102.ent\n");
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(std::string(p.name) + " " + testing::PrintToString(p.args));
        const RunResult ents = testutil::Run(p.exe, With({"-f", "@elist"}, p.args), dir.path());
        ASSERT_EQ(0, ents.status) << ents.err;
        const RunResult r = testutil::Run(p.exe, With({"-f", "@mlist"}, p.args), dir.path());
        EXPECT_EQ(Replaced(Replaced(ents.out, names), {{"@elist", "@mlist"}}), r.out);
        EXPECT_EQ(p.progress + std::string("@mlist\n") + Said(p, maps[6]) + Said(p, maps[2]),
                  r.err);
        EXPECT_EQ(1, r.status);
    }
}

// The default pattern stays *.ent; maps that are all read well leave the
// status at 0.
TEST(Maps, GoodMapsAloneEndWithStatusZero) {
    TempDir dir;
    testutil::WriteFile(dir / "e1m1.bsp", Map("BSP 29", kStart));
    testutil::WriteFile(dir / "e1m1.ent", kDmStart);
    const RunResult def = testutil::Run(KVCENSUS_EXE, {"sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  7\n", def.out);
    EXPECT_EQ("reading: e1m1.ent\n", def.err);
    EXPECT_EQ(0, def.status);
    // A matched map whose name begins with '@' is a map, not a name list.
    testutil::WriteFile(dir / "@dm.bsp", Map("IBSP 38", World("9")));
    const RunResult map = testutil::Run(KVCENSUS_EXE, {"-f", "*.bsp", "sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  4 9\n", map.out);
    EXPECT_EQ("reading: @dm.bsp\nreading: e1m1.bsp\n", map.err);
    EXPECT_EQ(0, map.status);
}

// Entry names are shown as stored but for control characters, which become
// '?', in the progress lines and in messages, also where a reason quotes
// the name: each line stays one line.
TEST(Maps, EntryNamesWithControlCharactersStayOnOneLine) {
    TempDir dir;
    const std::string good = testutil::Pack(
        {{"maps/a\nb.bsp", Map("BSP 29", kStart)},
         {"maps/c\td.bsp", testutil::Bytes().Raw("IBSP").U32(99).Raw(std::string(8, '\0')).b}});
    testutil::WriteFile(dir / "a.pak", good);
    // The directory's first entry says its data runs far past the file.
    std::string cut = good;
    cut.replace(Le32(cut, 4) + 60, 4, testutil::Bytes().U32(1u << 30).b);
    testutil::WriteFile(dir / "b.pak", cut);
    const RunResult r = testutil::Run(KVCENSUS_EXE, {"-f", "*.pak", "sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  4\n", r.out);
    EXPECT_EQ(
        "reading: a.pak:maps/a?b.bsp\n"
        "reading: a.pak:maps/c?d.bsp\n"
        "kvcensus: a.pak:maps/c?d.bsp: IBSP version 99 is not a known map form (known: 38, 41, "
        "43-48 and 666)\n"
        "kvcensus: b.pak: entry 0 (maps\\a?b.bsp, offset 12, size 1073741824) runs past "
        "the end of the file (" +
            std::to_string(cut.size()) + " bytes)\n",
        r.err);
    EXPECT_EQ(1, r.status);
}

// An entry named .bsp whose first bytes are no map's is passed over in
// silence, as bspgrab passes it over; one that begins as a map but is cut
// short is a damaged map, said and counted.
TEST(Maps, EntryNamedBspThatHoldsNoMapIsPassedOver) {
    TempDir dir;
    testutil::WriteFile(dir / "a.pak",
                        testutil::Pack({{"maps/readme.bsp", "This is no map.\n"},
                                        {"maps/tiny.bsp", "ab"},
                                        {"maps/start.bsp", Map("BSP 29", kStart)}}));
    RunResult r = testutil::Run(KVCENSUS_EXE, {"-f", "a.pak", "sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  4\n", r.out);
    EXPECT_EQ("reading: a.pak:maps/start.bsp\n", r.err);
    EXPECT_EQ(0, r.status);

    testutil::WriteFile(dir / "a.pak",
                        testutil::Pack({{"maps/cut.bsp", std::string("IBSP", 4)},
                                        {"maps/start.bsp", Map("BSP 29", kStart)}}));
    r = testutil::Run(KVCENSUS_EXE, {"-f", "a.pak", "sounds"}, dir.path());
    EXPECT_EQ("worldspawn\n     sounds  4\n", r.out);
    EXPECT_EQ("reading: a.pak:maps/cut.bsp\n"
              "kvcensus: a.pak:maps/cut.bsp: map header cut short (4 bytes)\n"
              "reading: a.pak:maps/start.bsp\n",
              r.err);
    EXPECT_EQ(1, r.status);
}

// ---- zip archives --------------------------------------------------------

TEST(Maps, Pk3ReadAsItsEntFilesWouldBe) {
    TempDir dir;
    testutil::WriteFile(dir / "id1/pak0.pk3",
                        mapbytes::StoredZip({{"maps/start.bsp", Map("BSP 29", kStart)},
                                             {"textures/wall.tga", "TGA"},
                                             {"maps/broken.bsp", DamagedMap().bytes},
                                             {"maps/dm/start.bsp", Map("IBSP 46", kDmStart)}}));
    const std::vector<Read> maps = {
        {"id1/pak0.pk3:maps/start.bsp", kStart, ""},
        {"id1/pak0.pk3:maps/broken.bsp", std::nullopt, DamagedMap().error},
        {"id1/pak0.pk3:maps/dm/start.bsp", kDmStart, ""}};
    ExpectReadAsEntFiles(dir, maps, "id1/*.pk3");
}

// ---- real maps -----------------------------------------------------------

// The entities text of a map, found here on its own: lump 0 of the
// directory that follows the version (BSP 29, 30) or the magic (BSP2,
// 2PSB), or the magic and the version (IBSP, VBSP), less its final NUL.
// Nothing when the bytes are too short to hold it.
std::optional<std::string> EntitiesOf(std::string_view map) {
    if (map.size() < 16) return std::nullopt;
    const bool versioned = map.substr(0, 4) == "IBSP" || map.substr(0, 4) == "VBSP";
    const std::size_t at = versioned ? 8 : 4;
    const std::uint64_t offset = Le32(map, at), size = Le32(map, at + 4);
    if (offset + size > map.size()) return std::nullopt;
    std::string text(map.substr(offset, size));
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool IsBsp(const std::string& name) {
    return name.size() >= 4 && FoldedName(name.substr(name.size() - 4)) == ".bsp";
}

// What a program must make of one map: its text when containers' table
// knows its form (asked of the table itself), else the error it gives.
Read Expect(const std::string& shown, std::string_view bytes) {
    MapHeader header;
    std::string error;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!ReadMapHeader(b, std::min(bytes.size(), MapHeaderMaxBytes()), &header, &error))
        return {shown, std::nullopt, error};
    const std::optional<std::string> text = EntitiesOf(bytes);
    EXPECT_TRUE(text) << shown;
    return {shown, text.value_or(""), ""};
}

// The entries of a PACK, read here on its own.
std::vector<testutil::PackEntry> PackEntries(const std::string& pak) {
    std::vector<testutil::PackEntry> entries;
    const std::uint32_t dirofs = Le32(pak, 4), dirlen = Le32(pak, 8);
    for (std::uint32_t at = dirofs; at + 64 <= dirofs + dirlen; at += 64) {
        const std::string name = pak.substr(at, 56).c_str();
        entries.push_back({name, pak.substr(Le32(pak, at + 56), Le32(pak, at + 60))});
    }
    return entries;
}

// Every real map and PACK, linked into one folder under its path from the
// real data with '/' turned into '_' (base names repeat), read through one
// pattern: each program's report is that of .ent files written here from
// the same maps, in the same order.
TEST(Maps, EveryRealMapAndPackReadAsItsEntFilesWouldBe) {
    const std::string real = testutil::RealData();
    if (real.empty()) GTEST_SKIP() << "no real map data configured";
    TempDir dir;
    std::map<std::string, std::string> linked;  // name here -> real path, in reading order
    for (const auto& e : std::filesystem::recursive_directory_iterator(real)) {
        const std::string path = e.path().string();
        const std::string ext = FoldedName(e.path().extension().string());
        if (!e.is_regular_file() || (ext != ".bsp" && ext != ".pak")) continue;
        std::string rel = std::filesystem::relative(e.path(), real).string();
        for (char& c : rel)
            if (c == '/' || c == '\\') c = '_';
        linked[rel] = path;
        std::filesystem::create_directories(dir / "maps");
        testutil::LinkFile(path, dir / ("maps/" + rel));
    }
    std::vector<Read> maps;
    std::size_t paks = 0;
    for (const auto& [name, path] : linked) {
        const std::string bytes = testutil::ReadFile(path);
        if (!IsBsp(name)) {
            ++paks;
            for (const testutil::PackEntry& e : PackEntries(bytes))
                if (IsBsp(e.name)) maps.push_back(Expect("maps/" + name + ":" + e.name, e.data));
        } else {
            maps.push_back(Expect("maps/" + name, bytes));
        }
    }
    ASSERT_GE(paks, 5u);
    ASSERT_GT(maps.size(), 140u);
    ExpectReadAsEntFiles(dir, maps, "maps/*");
}

// The real zip archive (OpenArena's .pk3 of community maps, Debian's
// openarena-oacmp1): each map's text as containers hands it out for
// ARCHIVE:ENTRY, written to .ent files, against the programs reading the
// archive.
TEST(Maps, EveryRealPk3ReadAsItsEntFilesWouldBe) {
    TempDir dir;
    const std::vector<std::string> pk3s = {ENTTOOLS_REALPK3};
    if (!std::filesystem::is_regular_file(pk3s[0])) GTEST_SKIP() << "no " << pk3s[0];
    std::vector<Read> maps;
    std::filesystem::create_directories(dir / "zips");
    for (std::size_t i = 0; i < pk3s.size(); ++i) {
        const std::string name = "zips/" + std::to_string(100 + i) + ".pk3";
        testutil::LinkFile(pk3s[i], dir / name);
        std::string error;
        const std::unique_ptr<Archive> open =
            OpenArchive(pk3s[i], ArchiveKindOfName(pk3s[i]), &error);
        ASSERT_TRUE(open) << pk3s[i] << ": " << error;
        for (unsigned k = 0; k < open->Count(); ++k) {
            if (!IsBsp(open->Name(k))) continue;
            std::string text, who;
            const bool ok = ReadMapEntities(pk3s[i] + ":" + open->Name(k), &text, &who, &error);
            maps.push_back(
                {name + ":" + open->Name(k), ok ? std::optional(text) : std::nullopt, error});
        }
    }
    ASSERT_FALSE(maps.empty());
    ExpectReadAsEntFiles(dir, maps, "zips/*.pk3");
}

}  // namespace
