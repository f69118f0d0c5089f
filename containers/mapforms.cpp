#include "mapforms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

// Facts and their sources: ../shared/FORMATS.md, section 1a.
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
    {"IBSP", "Quake 2", "IBSP", MapVersion::After, 38, 38, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 19, 0, 0, -1},
    {"IBSP", "Quake 3", "IBSP", MapVersion::After, 46, 46, MapTell::None, 0, 8,
     LumpEntry::OffsetLength, 17, 0, 0, -1},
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
// refuses another: "38 and 46", "17-19, 21 and 25".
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

bool Tells(const MapForm& form, const unsigned char* bytes, std::size_t size) {
    switch (form.tell) {
    case MapTell::None:
        return true;
    case MapTell::WordAt8Below:
        return size >= 12 && GetLong(bytes + 8) < form.tellvalue;
    case MapTell::FirstLumpAt: {
        if (size < HeaderBytes(form)) return false;
        const unsigned step = LumpEntryBytes(form.entry);
        bool any = false;
        std::uint32_t first = 0;
        for (unsigned i = 0; i < form.lumpcount; ++i) {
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
        if (version < f.minversion || version > f.maxversion || !Tells(f, bytes, size)) continue;
        form = &f;
        header->version = version;
    }
    if (!form && magicknown && size < 8) {
        *error = "map header cut short (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (!form && magicknown) {
        *error = std::string(reinterpret_cast<const char*>(bytes), 4) + " version " +
                 std::to_string(GetLong(bytes + 4)) + " is not a map form pakbsp reads (" +
                 KnownVersions(bytes) + " are)";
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
