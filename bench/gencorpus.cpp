// Writes deterministic benchmark corpora: sets of .ent files that look like
// real maps (worldspawn first, many lights, monsters, doors, long editor
// lines now and then), or a PACK of compiled maps for the extractor, or the
// texts of a set of .ent files packed as maps into archives (PACK, or zip
// with its entries stored), for the reading programs to read in place.
//
//   gencorpus ents <dir> <entities> [fewclasses]
//   gencorpus pak <file.pak> <maps>
//   gencorpus packents pak|zip <entdir> <outdir> <maps-per-archive>
//
// The same arguments always give the same bytes.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mapbytes.h"

namespace {

// splitmix64: small, fast and the same on every machine.
struct Rng {
    std::uint64_t s;
    std::uint64_t Next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Coord() { return Below(8192) - 4096; }
};

struct Kind {
    const char* classname;
    int weight;
};

// Roughly the mix of a finished single-player map.
const Kind kKinds[] = {
    {"light", 300},           {"light_fluoro", 20},      {"light_torch_small_walltorch", 40},
    {"info_player_deathmatch", 8}, {"info_player_coop", 4}, {"info_null", 10},
    {"monster_army", 20},     {"monster_dog", 10},       {"monster_ogre", 15},
    {"monster_knight", 12},   {"monster_zombie", 8},     {"monster_shambler", 3},
    {"func_door", 25},        {"func_button", 10},       {"func_wall", 10},
    {"func_plat", 4},         {"func_train", 3},         {"path_corner", 20},
    {"trigger_once", 15},     {"trigger_multiple", 15},  {"trigger_relay", 8},
    {"trigger_teleport", 4},  {"item_health", 25},       {"item_armor1", 3},
    {"item_shells", 20},      {"item_spikes", 15},       {"item_rockets", 8},
    {"weapon_supershotgun", 2}, {"ambient_drip", 4},     {"misc_explobox", 5},
};

const Kind kFewKinds[] = {{"light", 70}, {"info_null", 20}, {"path_corner", 10}};

template <std::size_t N>
const char* Pick(Rng& rng, const Kind (&kinds)[N]) {
    int total = 0;
    for (const Kind& k : kinds) total += k.weight;
    int r = rng.Below(total);
    for (const Kind& k : kinds) {
        if (r < k.weight) return k.classname;
        r -= k.weight;
    }
    return kinds[0].classname;
}

void Field(std::string& out, const char* key, const std::string& value) {
    out += '"';
    out += key;
    out += "\" \"";
    out += value;
    out += "\"\n";
}

std::string Num(long v) { return std::to_string(v); }

// A number between two texts.
std::string Cat(const char* before, long v, const char* after = "") {
    std::string s(before);
    s += Num(v);
    s += after;
    return s;
}

std::string Origin(Rng& rng) {
    return Num(rng.Coord()) + " " + Num(rng.Coord()) + " " + Num(rng.Below(1024) - 256);
}

void Worldspawn(Rng& rng, std::string& out, int map) {
    out += "{\n";
    Field(out, "classname", "worldspawn");
    Field(out, "message", Cat("Generated map ", map));
    Field(out, "wad", "gfx/base.wad;gfx/medieval.wad");
    Field(out, "worldtype", Num(rng.Below(3)));
    Field(out, "sounds", Num(rng.Below(12)));
    if (rng.Below(4) == 0) {
        // Editors store their texture collections as one very long line.
        std::string textures;
        for (int i = 0; i < 60; ++i) textures += Cat("textures/set", rng.Below(40), ";");
        Field(out, "_tb_textures", textures);
    }
    out += "}\n";
}

void Entity(Rng& rng, std::string& out, const char* classname) {
    out += "{\n";
    Field(out, "classname", classname);
    bool brush = std::strncmp(classname, "func_", 5) == 0 || std::strncmp(classname, "trigger_", 8) == 0;
    if (brush) {
        Field(out, "model", Cat("*", 1 + rng.Below(200)));
    } else {
        Field(out, "origin", Origin(rng));
    }
    if (std::strncmp(classname, "light", 5) == 0) {
        Field(out, "light", Num(100 + 25 * rng.Below(16)));
        if (rng.Below(4) == 0) Field(out, "style", Num(1 + rng.Below(11)));
        if (rng.Below(8) == 0) Field(out, "_color", Cat("1 0.", rng.Below(10), " 0.8"));
    }
    if (rng.Below(3) == 0) Field(out, "angle", Num(45 * rng.Below(8)));
    if (rng.Below(3) == 0) Field(out, "spawnflags", Num(rng.Below(6) == 0 ? 256 * rng.Below(4) : rng.Below(2048)));
    if (rng.Below(5) == 0) Field(out, "targetname", Cat("t", rng.Below(500)));
    if (rng.Below(6) == 0) Field(out, "target", Cat("t", rng.Below(500)));
    if (brush && rng.Below(2) == 0) Field(out, "speed", Num(50 * (1 + rng.Below(6))));
    if (std::strcmp(classname, "trigger_once") == 0 && rng.Below(3) == 0)
        Field(out, "message", Cat("You hear a distant rumble ", rng.Below(100)));
    out += "}\n";
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// One map's entity text of about `entities` blocks.
std::string MapText(Rng& rng, int map, long entities, bool few) {
    std::string text;
    Worldspawn(rng, text, map);
    for (long i = 1; i < entities; ++i) Entity(rng, text, few ? Pick(rng, kFewKinds) : Pick(rng, kKinds));
    return text;
}

void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

int Ents(const char* dir, long total, bool few) {
    Rng rng{few ? 0xFEEDull : 0x5EEDull};
    long written = 0;
    for (int map = 0; written < total; ++map) {
        long n = 200 + rng.Below(1400);  // a few hundred to over a thousand a map
        if (n > total - written) n = total - written;
        char name[64];
        std::snprintf(name, sizeof name, "/map%05d.ent", map);
        if (!WriteAll(dir + std::string(name), MapText(rng, map, n, few))) {
            std::fprintf(stderr, "gencorpus: cannot write %s%s\n", dir, name);
            return 1;
        }
        written += n;
    }
    return 0;
}

int Pak(const char* path, int maps) {
    Rng rng{0x9A4Bull};
    std::string data, dir;
    std::uint32_t pos = 12;
    for (int m = 0; m < maps; ++m) {
        // A version-29 map: header, lump directory, a block of other lump
        // data the extractor skips, then the entities text and its NUL.
        std::string text = MapText(rng, m, 300 + rng.Below(900), false);
        std::string bsp;
        Put32(bsp, 29);
        std::uint32_t other = 64 * 1024 + static_cast<std::uint32_t>(rng.Below(256 * 1024));
        std::uint32_t entofs = 4 + 15 * 8 + other;
        Put32(bsp, entofs);
        Put32(bsp, static_cast<std::uint32_t>(text.size() + 1));
        for (int i = 1; i < 15; ++i) {
            Put32(bsp, 4 + 15 * 8);
            Put32(bsp, other);
        }
        bsp.append(other, '\x55');
        bsp += text;
        bsp += '\0';
        char name[56] = {};
        std::snprintf(name, sizeof name, "maps/gen%03d.bsp", m);
        dir.append(name, sizeof name);
        Put32(dir, pos);
        Put32(dir, static_cast<std::uint32_t>(bsp.size()));
        pos += static_cast<std::uint32_t>(bsp.size());
        data += bsp;
        if (m % 10 == 0) {  // archives hold more than maps
            std::string sound(20000, '\x7f');
            std::snprintf(name, sizeof name, "sound/gen%03d.wav", m);
            std::memset(name + std::strlen(name), 0, sizeof name - std::strlen(name));
            dir.append(name, sizeof name);
            Put32(dir, pos);
            Put32(dir, static_cast<std::uint32_t>(sound.size()));
            pos += static_cast<std::uint32_t>(sound.size());
            data += sound;
        }
    }
    std::string pak = "PACK";
    Put32(pak, pos);
    Put32(pak, static_cast<std::uint32_t>(dir.size()));
    if (!WriteAll(path, pak + data + dir)) {
        std::fprintf(stderr, "gencorpus: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// A version-29 map whose entities lump is `text` and its NUL, behind a
// block of other lump data that a reader of the entities never reads.
std::string MapOf(const std::string& text) {
    constexpr std::uint32_t kOther = 16 * 1024;
    std::string bsp;
    Put32(bsp, 29);
    Put32(bsp, 4 + 15 * 8 + kOther);
    Put32(bsp, static_cast<std::uint32_t>(text.size() + 1));
    for (int i = 1; i < 15; ++i) {
        Put32(bsp, 4 + 15 * 8);
        Put32(bsp, kOther);
    }
    bsp.append(kOther, '\x55');
    bsp += text;
    bsp += '\0';
    return bsp;
}

// Every .ent file of `entdir`, in byte order of names, as a map of the same
// base name under maps/ in archives of `per` maps each: pak000.pak, ... or
// zip000.pk3, ...
int PackEnts(bool zip, const char* entdir, const char* outdir, int per) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(entdir))
        if (e.path().extension() == ".ent") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<mapbytes::PackEntry> entries;
    int archives = 0;
    auto flush = [&] {
        if (entries.empty()) return true;
        char name[64];
        std::snprintf(name, sizeof name, zip ? "/zip%03d.pk3" : "/pak%03d.pak", archives++);
        const std::string bytes = zip ? mapbytes::StoredZip(entries) : mapbytes::Pack(entries);
        entries.clear();
        if (WriteAll(outdir + std::string(name), bytes)) return true;
        std::fprintf(stderr, "gencorpus: cannot write %s%s\n", outdir, name);
        return false;
    };
    for (const std::string& n : names) {
        std::ifstream in(std::string(entdir) + "/" + n, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        entries.push_back({"maps/" + n.substr(0, n.size() - 4) + ".bsp", MapOf(text)});
        if (static_cast<int>(entries.size()) == per && !flush()) return 1;
    }
    return flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "ents") == 0)
        return Ents(argv[2], std::atol(argv[3]), argc >= 5 && std::strcmp(argv[4], "fewclasses") == 0);
    if (argc == 4 && std::strcmp(argv[1], "pak") == 0) return Pak(argv[2], std::atoi(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "packents") == 0 && std::atoi(argv[5]) > 0)
        return PackEnts(std::strcmp(argv[2], "zip") == 0, argv[3], argv[4], std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: gencorpus ents <dir> <entities> [fewclasses]\n"
                 "       gencorpus pak <file.pak> <maps>\n"
                 "       gencorpus packents pak|zip <entdir> <outdir> <maps-per-archive>\n");
    return 2;
}
