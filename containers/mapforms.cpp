#include "mapforms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

// Facts and their sources: FORMATS.md (section 1a) beside the project. Where
// the sources disagree and the file can tell the readings apart, both are
// rows, the one with the tell first.
const MapForm MapForms[] = {
    // label, games, magic, version, min, max, tell, value, dir@, entry, lumps, entities, after, fixed
    {"BSP", "Quake, Hexen II", nullptr, MapVersion::InFirst, 29, 29, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"BSP", "Half-Life", nullptr, MapVersion::InFirst, 30, 30, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"BSP2", "large Quake map", "BSP2", MapVersion::None, 0, 0, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"2PSB", "large Quake map, early form", "2PSB", MapVersion::None, 0, 0, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"Quake 64", "Quake re-release add-on", " 46Q", MapVersion::None, 0, 0, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"BSP", "James Bond 007: Nightfire", nullptr, MapVersion::InFirst, 42, 42, MapTell::None, 0, 4,
     LumpEntry::OffsetLength, 18, 0, 0, -1},
    {"IBSP", "Quake 2", "IBSP", MapVersion::After, 38, 38, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 19, 0, 0, -1},
    {"QBSP", "Quake 2, extended limits", "QBSP", MapVersion::After, 38, 38, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 19, 0, 0, -1},
    // bspc reads IBSP 41 as SiN's 20 lumps too; Daikatana's header is longer.
    {"IBSP", "SiN", "IBSP", MapVersion::After, 41, 41, MapTell::FirstLumpAt, 168, 8,
     LumpEntry::OffsetLength, 20, 0, 0, -1},
    {"IBSP", "Daikatana", "IBSP", MapVersion::After, 41, 41, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 21, 0, 0, -1},
    {"RBSP", "SiN", "RBSP", MapVersion::After, 1, 1, MapTell::FirstLumpAt, 168, 8,
     LumpEntry::OffsetLength, 20, 0, 0, -1},
    {"RBSP", "Soldier of Fortune II, Jedi Outcast, Jedi Academy", "RBSP", MapVersion::After, 1, 1,
     MapTell::None, 0, 8, LumpEntry::OffsetLength, 18, 0, 0, -1},
    {"IBSP", "Quake 3 test release", "IBSP", MapVersion::After, 43, 43, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 14, 0, 0, -1},
    {"IBSP", "Quake 3 test release", "IBSP", MapVersion::After, 44, 44, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 15, 0, 0, -1},
    {"IBSP", "Quake 3 test release", "IBSP", MapVersion::After, 45, 45, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 17, 0, 0, -1},
    // q3map2 writes a marker between header and lumps, so a Quake 3 map's
    // first lump may start anywhere past 144; only 184 means Soldier of Fortune.
    {"IBSP", "Soldier of Fortune", "IBSP", MapVersion::After, 46, 46, MapTell::FirstLumpAt, 184, 8,
     LumpEntry::OffsetLength, 22, 0, 0, -1},
    {"IBSP", "Quake 3", "IBSP", MapVersion::After, 46, 46, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 17, 0, 0, -1},
    // 17 lumps from the original compilers; Quake Live has an 18th, and
    // q3map2 writes 18 entries (the last one empty) for every game.
    {"IBSP", "Return to Castle Wolfenstein, Enemy Territory", "IBSP", MapVersion::After, 47, 47,
     MapTell::FirstLumpAt, 144, 8, LumpEntry::OffsetLength, 17, 0, 0, -1},
    {"IBSP", "Quake Live, Return to Castle Wolfenstein, Enemy Territory", "IBSP",
     MapVersion::After, 47, 47, MapTell::None, 0, 8, LumpEntry::OffsetLength, 18, 0, 0, -1},
    {"IBSP", "Iron Grip: Warlord", "IBSP", MapVersion::After, 48, 48, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 17, 0, 0, -1},
    {"IBSP", "Dark Salvation", "IBSP", MapVersion::After, 666, 666, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 17, 0, 0, -1},
    {"FBSP", "Warsow", "FBSP", MapVersion::After, 1, 1, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 18, 0, 0, -1},
    // Ritual's forms keep a checksum at 8, before the directory.
    {"FAKK", "Heavy Metal: F.A.K.K.2", "FAKK", MapVersion::After, 12, 12, MapTell::None, 0, 12,
     LumpEntry::OffsetLength, 20, 14, 0, -1},
    {"FAKK", "American McGee's Alice", "FAKK", MapVersion::After, 42, 42, MapTell::None, 0, 12,
     LumpEntry::OffsetLength, 20, 14, 0, -1},
    {"FAKK", "Elite Force II demo", "FAKK", MapVersion::After, 19, 19, MapTell::None, 0, 12,
     LumpEntry::OffsetLength, 30, 16, 0, -1},
    {"EF2!", "Star Trek: Elite Force II", "EF2!", MapVersion::After, 20, 20, MapTell::None, 0, 12,
     LumpEntry::OffsetLength, 30, 16, 0, -1},
    // The beta and demo directory has one entry more in openmohaa's reading
    // (a 244-byte header) than in bsp_tool's; both put the entities at 15.
    {"2015", "Medal of Honor: Allied Assault beta or demo", "2015", MapVersion::After, 17, 18,
     MapTell::FirstLumpAt, 244, 12, LumpEntry::OffsetLength, 29, 15, 0, -1},
    {"2015", "Medal of Honor: Allied Assault beta or demo", "2015", MapVersion::After, 17, 18,
     MapTell::None, 0, 12, LumpEntry::OffsetLength, 28, 15, 0, -1},
    {"2015", "Medal of Honor: Allied Assault, Spearhead", "2015", MapVersion::After, 19, 19,
     MapTell::None, 0, 12, LumpEntry::OffsetLength, 28, 14, 0, -1},
    {"EALA", "Medal of Honor: Allied Assault Breakthrough", "EALA", MapVersion::After, 21, 21,
     MapTell::None, 0, 12, LumpEntry::OffsetLength, 28, 14, 0, -1},
    // Source: 16-byte entries, the map revision behind the directory, and
    // the game lump (35) holding offsets from the start of the file.
    {"VBSP", "Vampire: The Masquerade - Bloodlines", "VBSP", MapVersion::After, 17, 17,
     MapTell::None, 0, 8, LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Half-Life 2 beta", "VBSP", MapVersion::After, 18, 18, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Half-Life 2, Counter-Strike: Source", "VBSP", MapVersion::After, 19, 19,
     MapTell::None, 0, 8, LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Orange Box, Team Fortress 2, Left 4 Dead, Garry's Mod", "VBSP", MapVersion::After, 20,
     20, MapTell::None, 0, 8, LumpEntry::Source, 64, 0, 4, 35},
    // Lump 0's offset is at least 1036; Left 4 Dead 2 has its version there.
    {"VBSP", "Left 4 Dead 2", "VBSP", MapVersion::After, 21, 21, MapTell::WordAt8Below, 1032, 8,
     LumpEntry::SourceL4D2, 64, 0, 4, 35},
    {"VBSP", "Alien Swarm, Portal 2, Counter-Strike: Global Offensive", "VBSP", MapVersion::After,
     21, 21, MapTell::None, 0, 8, LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "INFRA, Tactical Intervention", "VBSP", MapVersion::After, 22, 22, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Dota 2 before Reborn", "VBSP", MapVersion::After, 23, 23, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Strata Source", "VBSP", MapVersion::After, 25, 25, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
    // No game is known for 24 and 26; 25, above, is Strata's.
    {"VBSP", "Source, no game known", "VBSP", MapVersion::After, 24, 26, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
    {"VBSP", "Contagion", "VBSP", MapVersion::After, 27, 27, MapTell::None, 0, 8,
     LumpEntry::Source, 64, 0, 4, 35},
};
const std::size_t MapFormCount = sizeof MapForms / sizeof MapForms[0];

unsigned LumpEntryBytes(LumpEntry entry) { return entry == LumpEntry::OffsetLength ? 8 : 16; }
unsigned LumpOffsetAt(LumpEntry entry) { return entry == LumpEntry::SourceL4D2 ? 4 : 0; }
unsigned LumpLengthAt(LumpEntry entry) { return entry == LumpEntry::SourceL4D2 ? 8 : 4; }

namespace {

unsigned HeaderBytes(const MapForm& form) {
    return form.directoryat + LumpEntryBytes(form.entry) * form.lumpcount + form.afterdirectory;
}

bool Printable(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

// What the first four bytes are, for a message about an unknown form.
std::string Describe(const unsigned char* p) {
    char text[64];
    if (Printable(p))
        std::snprintf(text, sizeof text, "\"%c%c%c%c\"", p[0], p[1], p[2], p[3]);
    else
        std::snprintf(text, sizeof text, "version %lu", static_cast<unsigned long>(GetLong(p)));
    return text;
}

// The versions the table knows under one magic, for the message that
// refuses another: "38, 41, 43-48 and 666".
std::string KnownVersions(const unsigned char* magic) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::size_t i = 0; i < MapFormCount; ++i) {
        const MapForm& f = MapForms[i];
        if (f.version == MapVersion::After && std::memcmp(f.magic, magic, 4) == 0)
            ranges.emplace_back(f.minversion, f.maxversion);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    std::string text;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i > 0) text += i + 1 == merged.size() ? " and " : ", ";
        text += std::to_string(merged[i].first);
        if (merged[i].second != merged[i].first) text += "-" + std::to_string(merged[i].second);
    }
    return text;
}

// The directory entries that a row and the rows after it of the same magic
// and versions all have: those hold lumps in every reading, where the
// entries past them may be the first bytes of a lump.
unsigned SharedEntries(std::size_t row) {
    const MapForm& form = MapForms[row];
    unsigned shared = form.lumpcount;
    for (std::size_t i = row + 1; i < MapFormCount; ++i) {
        const MapForm& f = MapForms[i];
        const bool samemagic = (f.magic == nullptr) == (form.magic == nullptr) &&
                               (!f.magic || std::memcmp(f.magic, form.magic, 4) == 0);
        if (samemagic && f.minversion <= form.maxversion && form.minversion <= f.maxversion)
            shared = std::min(shared, f.lumpcount);
    }
    return shared;
}

bool Tells(std::size_t row, const unsigned char* bytes, std::size_t size) {
    const MapForm& form = MapForms[row];
    switch (form.tell) {
    case MapTell::None:
        return true;
    case MapTell::WordAt8Below:
        return size >= 12 && GetLong(bytes + 8) < form.tellvalue;
    case MapTell::FirstLumpAt: {
        // A header cut short is still told by the entries it holds, so that
        // the refusal names the form it is.
        const unsigned step = LumpEntryBytes(form.entry);
        const std::size_t held = size < form.directoryat ? 0 : (size - form.directoryat) / step;
        const unsigned entries = static_cast<unsigned>(std::min<std::size_t>(SharedEntries(row), held));
        bool any = false;
        std::uint32_t first = 0;
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned char* e = bytes + form.directoryat + step * i;
            if (GetLong(e + LumpLengthAt(form.entry)) == 0) continue;
            const std::uint32_t offset = GetLong(e + LumpOffsetAt(form.entry));
            if (!any || offset < first) first = offset;
            any = true;
        }
        return any && first == form.tellvalue;
    }
    }
    return false;
}

}  // namespace

std::size_t MapHeaderMaxBytes() {
    std::size_t most = 0;
    for (std::size_t i = 0; i < MapFormCount; ++i) most = std::max<std::size_t>(most, HeaderBytes(MapForms[i]));
    return most;
}

std::string MapFormName(const MapHeader& header) {
    std::string name = header.form->label;
    if (header.form->version != MapVersion::None) name += " " + std::to_string(header.version);
    return name + " (" + header.form->games + ")";
}

bool HasMapMagic(const unsigned char* bytes, std::size_t size) {
    if (size < 4) return false;
    for (std::size_t i = 0; i < MapFormCount; ++i) {
        const MapForm& f = MapForms[i];
        if (f.version == MapVersion::InFirst) {
            const std::uint32_t version = GetLong(bytes);
            if (version >= f.minversion && version <= f.maxversion) return true;
        } else if (std::memcmp(bytes, f.magic, 4) == 0) {
            return true;
        }
    }
    return false;
}

bool ReadMapHeader(const unsigned char* bytes, std::size_t size, MapHeader* header,
                   std::string* error) {
    if (size < 4) {
        *error = "too short for a map (" + std::to_string(size) + " bytes)";
        return false;
    }
    const MapForm* form = nullptr;
    bool magicknown = false;
    for (std::size_t i = 0; i < MapFormCount && !form; ++i) {
        const MapForm& f = MapForms[i];
        std::uint32_t version = 0;
        if (f.version == MapVersion::InFirst) {
            version = GetLong(bytes);
        } else {
            if (std::memcmp(bytes, f.magic, 4) != 0) continue;
            magicknown = true;
            if (f.version == MapVersion::After) {
                if (size < 8) continue;
                version = GetLong(bytes + 4);
            }
        }
        if (version < f.minversion || version > f.maxversion || !Tells(i, bytes, size)) continue;
        form = &f;
        header->version = version;
    }
    if (!form && magicknown && size < 8) {
        *error = "map header cut short (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (!form && magicknown) {
        *error = std::string(reinterpret_cast<const char*>(bytes), 4) + " version " +
                 std::to_string(GetLong(bytes + 4)) + " is not a known map form (known: " +
                 KnownVersions(bytes) + ")";
        return false;
    }
    if (!form) {
        *error = "not a map of a known form (first bytes " + Describe(bytes) + ")";
        return false;
    }

    header->form = form;
    header->headerbytes = HeaderBytes(*form);
    header->lumpcount = form->lumpcount;
    if (size < header->headerbytes) {
        *error = "map header cut short (" + std::to_string(size) + " bytes, " + MapFormName(*header) +
                 " needs " + std::to_string(header->headerbytes) + ")";
        return false;
    }
    const unsigned step = LumpEntryBytes(form->entry);
    for (unsigned i = 0; i < form->lumpcount; ++i) {
        const unsigned char* e = bytes + form->directoryat + step * i;
        header->lumps[i].offset = GetLong(e + LumpOffsetAt(form->entry));
        header->lumps[i].size = GetLong(e + LumpLengthAt(form->entry));
        header->unpacked[i] = form->entry == LumpEntry::OffsetLength ? 0 : GetLong(e + 12);
    }
    return true;
}

bool CheckMapLumps(const MapHeader& header, std::uint64_t maplength, std::string* error) {
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        const std::uint64_t end =
            std::uint64_t{header.lumps[i].offset} + std::uint64_t{header.lumps[i].size};
        // An empty lump holds nothing to read, wherever it points.
        if (header.lumps[i].size == 0 && header.lumps[i].offset <= maplength) continue;
        if (end > maplength) {
            *error = "lump " + std::to_string(i) + " (offset " +
                     std::to_string(header.lumps[i].offset) + ", size " +
                     std::to_string(header.lumps[i].size) + ") runs past the end of the map (" +
                     std::to_string(maplength) + " bytes)";
            return false;
        }
    }
    return true;
}
