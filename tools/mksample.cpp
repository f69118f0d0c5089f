// Writes the bundled sample archive: a PACK of a few small maps (Quake and
// Hexen II version-29 BSPs, a Quake 2 IBSP) and some entries that are no maps,
// all made here from entity texts of our own, so the demo needs no download.
//
//   mksample <output.pak>
#include <cstdio>
#include <string>
#include <vector>

#include "extractor.h"
#include "mapbytes.h"

namespace {

// The sample maps' entity texts, the way a map compiler leaves them.
const char* const kStart =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"The Sample Gate\"\n\"wad\" \"gfx/base.wad\"\n"
    "\"worldtype\" \"2\"\n\"sounds\" \"6\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"480 -352 88\"\n\"angle\" \"90\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"480 -256 160\"\n\"light\" \"300\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"608 -256 160\"\n\"light\" \"200\"\n\"style\" \"1\"\n}\n"
    "{\n\"classname\" \"light_fluoro\"\n\"origin\" \"544 -64 120\"\n\"spawnflags\" \"1\"\n"
    "\"targetname\" \"t1\"\n}\n"
    "{\n\"classname\" \"func_door\"\n\"angle\" \"-1\"\n\"speed\" \"100\"\n\"target\" \"t1\"\n"
    "\"model\" \"*1\"\n}\n"
    "{\n\"classname\" \"monster_army\"\n\"origin\" \"512 128 40\"\n\"angle\" \"180\"\n"
    "\"spawnflags\" \"768\"\n}\n"
    "{\n\"classname\" \"monster_army\"\n\"origin\" \"640 128 40\"\n\"angle\" \"180\"\n"
    "\"spawnflags\" \"257\"\n}\n"
    "{\n\"classname\" \"trigger_changelevel\"\n\"map\" \"e1m1\"\n\"model\" \"*2\"\n}\n";

// Entity text for maps/demo1.bsp, which is wrapped in a version-29 BSP just as kStart is.
const char* const kHexen =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"Blackmarsh\"\n\"wad\" \"gfx2.wad\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-64 -1216 24\"\n\"angle\" \"90\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"-64 -1024 96\"\n\"light\" \"250\"\n\"style\" \"5\"\n}\n"
    "{\n\"classname\" \"light_torch_castle\"\n\"origin\" \"0 -960 96\"\n}\n"
    "{\n\"classname\" \"monster_archer\"\n\"origin\" \"128 -512 24\"\n\"angle\" \"270\"\n"
    "\"spawnflags\" \"6\"\n}\n"
    "{\n\"classname\" \"func_door\"\n\"angle\" \"90\"\n\"speed\" \"80\"\n\"wait\" \"-1\"\n"
    "\"model\" \"*1\"\n}\n";

// Entity text for maps/q2/base1.bsp, which is wrapped by Ibsp with its default version of 38.
const char* const kQuake2 =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"Outer Base\"\n\"sky\" \"unit1_\"\n"
    "\"sounds\" \"2\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-272 176 24\"\n\"angle\" \"0\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"-256 64 160\"\n\"light\" \"150\"\n"
    "\"_color\" \"1 0.9 0.8\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"-128 64 160\"\n\"style\" \"2\"\n\"spawnflags\" \"1\"\n"
    "\"targetname\" \"lamp\"\n}\n"
    "{\n\"classname\" \"func_door\"\n\"angle\" \"-2\"\n\"speed\" \"50\"\n\"spawnflags\" \"32\"\n"
    "\"model\" \"*1\"\n}\n";

}  // namespace

// Builds every entry in memory first, then streams them into the PACK file in the order listed, so
// entry order in the archive matches the vector.
int main(int argc, char** argv) {
    // Exactly one argument is accepted, the output path; anything else prints the usage and fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksample <output.pak>\n");
        return 1;
    }
    struct Entry {
        const char* name;
        std::string data;
    };
    // Non-map entries are mixed in on purpose. For example, maps/readme.bsp has a map's name and
    // extension but only plain text, and progs/player.mdl is 4 magic bytes plus 60 NULs, 64 bytes
    // in all.
    const std::vector<Entry> entries = {
        {"maps/start.bsp", mapbytes::Bsp29(kStart)},
        {"progs/player.mdl", std::string("IDPO") + std::string(60, '\0')},
        {"maps/demo1.bsp", mapbytes::Bsp29(kHexen)},
        {"gfx/palette.lmp", std::string(768, '\x40')},
        {"maps/q2/base1.bsp", mapbytes::Ibsp(kQuake2)},
        {"maps/readme.bsp", "This entry is named like a map but holds text.\n"},
        {"sound/misc/null.wav", std::string("RIFF") + std::string(4, '\0') + "WAVE"},
    };

    FILE* pak = OpenFile(argv[1], "wb");
    if (!pak) {
        std::fprintf(stderr, "mksample: cannot create %s\n", argv[1]);
        return 1;
    }
    // count, dir and dirsize are shared state that the header, entry and directory calls update
    // through pointers, so they must stay paired across all three calls.
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    // The calls must run in this order: the header, then each entry registered before its bytes
    // are written, then the directory.
    bool ok = WritePACKHeader(pak, &count, &dir, &dirsize);
    for (const Entry& e : entries) {
        // Because of the short-circuit on ok, once one step fails the loop still runs but adds and
        // writes nothing more.
        ok = ok && AddPACKEntry(pak, &count, &dir, &dirsize, e.name, e.data.size()) &&
             WriteBytes(pak, e.data.data(), e.data.size());
    }
    ok = ok && WritePACKDirectory(pak, &count, dir, dirsize) != 0;
    // The directory buffer is released on both the success and the failure path, before the file
    // is closed.
    QFree(dir);
    // A failing fclose also counts as a write error, since buffered bytes may only reach the file
    // here.
    if (std::fclose(pak) != 0) ok = false;
    // A failed run leaves whatever was written on disk, because nothing here removes the partial
    // file.
    if (!ok) {
        std::fprintf(stderr, "mksample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
