/*
 * Recognises a map's form from its first bytes, then reads the lump directory at the place and
 * length the form's table entry gives. The Forms table holds each form's printed name, lump count
 * and directory offset. ReadMapHeader fills a MapHeader from that table, and CheckMapLumps tests
 * each directory entry against the map's length. GetLong reads each 32-bit field.
 */
#include "mapheader.h"

#include <cstdio>
#include <cstring>

namespace {

struct FormInfo {
    MapForm form;
    const char* name;
    unsigned lumpcount;
    unsigned directoryat;  // where the lump directory begins
};

// The directory begins at 4 where the first four bytes are a magic or a version alone, and at 8
// for IBSP, whose magic is followed by a version. A form left out of this table would be named and
// sized as BSP 29 by Info.
constexpr FormInfo Forms[] = {
    {MapForm::BSP29, "BSP 29 (Quake, Hexen II)", 15, 4},
    {MapForm::BSP30, "BSP 30 (Half-Life)", 15, 4},
    {MapForm::BSP2, "BSP2 (large Quake map)", 15, 4},
    {MapForm::BSP2rmq, "2PSB (large Quake map, early form)", 15, 4},
    {MapForm::IBSP38, "IBSP 38 (Quake 2)", 19, 8},
    {MapForm::IBSP46, "IBSP 46 (Quake 3)", 17, 8},
};

const FormInfo& Info(MapForm form) {
    for (const FormInfo& f : Forms)
        if (f.form == form) return f;
    return Forms[0];
}

bool Printable(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

// What the first four bytes are, for a message about an unknown form.
std::string Describe(const unsigned char* p) {
    char text[64];
    // Four printable bytes are shown as text; other bytes are shown as a number, so a version
    // outside the table can be told apart.
    if (Printable(p))
        std::snprintf(text, sizeof text, "\"%c%c%c%c\"", p[0], p[1], p[2], p[3]);
    else
        std::snprintf(text, sizeof text, "version %lu",
                      static_cast<unsigned long>(GetLong(p)));
    return text;
}

}  // namespace

const char* MapFormName(MapForm form) { return Info(form).name; }

bool ReadMapHeader(const unsigned char* bytes, std::size_t size, MapHeader* header,
                   std::string* error) {
    if (size < 4) {
        *error = "too short for a map (" + std::to_string(size) + " bytes)";
        return false;
    }
    MapForm form;
    // The magics are tested before the numeric versions. An "IBSP" with a version other than 38 or
    // 46 is refused here, with its version in the message.
    if (std::memcmp(bytes, "IBSP", 4) == 0) {
        if (size < 8) {
            *error = "map header cut short (" + std::to_string(size) + " bytes)";
            return false;
        }
        std::uint32_t version = GetLong(bytes + 4);
        if (version == 38) {
            form = MapForm::IBSP38;
        } else if (version == 46) {
            form = MapForm::IBSP46;
        } else {
            *error = "IBSP version " + std::to_string(version) +
                     " is not a map form pakbsp reads (38 and 46 are)";
            return false;
        }
    } else if (std::memcmp(bytes, "BSP2", 4) == 0) {
        form = MapForm::BSP2;
    } else if (std::memcmp(bytes, "2PSB", 4) == 0) {
        form = MapForm::BSP2rmq;
    } else if (GetLong(bytes) == 29) {
        form = MapForm::BSP29;
    } else if (GetLong(bytes) == 30) {
        form = MapForm::BSP30;
    } else {
        *error = "not a map of a known form (first bytes " + Describe(bytes) + ")";
        return false;
    }

    const FormInfo& info = Info(form);
    // BSP 29 needs 4 + 8 * 15 = 124 bytes; IBSP 38 needs 8 + 8 * 19 = 160, which is
    // MapHeaderMaxBytes.
    const std::size_t need = info.directoryat + 8ul * info.lumpcount;
    if (size < need) {
        *error = std::string("map header cut short (") + std::to_string(size) + " bytes, " +
                 info.name + " needs " + std::to_string(need) + ")";
        return false;
    }
    header->form = form;
    // The header's size for this form, which can be less than MapHeaderMaxBytes.
    header->headerbytes = static_cast<unsigned>(need);
    header->lumpcount = info.lumpcount;
    for (unsigned i = 0; i < info.lumpcount; ++i) {
        header->lumps[i].offset = GetLong(bytes + info.directoryat + 8 * i);
        header->lumps[i].size = GetLong(bytes + info.directoryat + 8 * i + 4);
    }
    return true;
}

bool CheckMapLumps(const MapHeader& header, std::uint64_t maplength, std::string* error) {
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        // Offset plus size is summed in 64 bits, so two 32-bit values near the top cannot wrap
        // round and pass.
        const std::uint64_t end =
            std::uint64_t{header.lumps[i].offset} + std::uint64_t{header.lumps[i].size};
        // An empty lump holds nothing to read, wherever it points.
        if (header.lumps[i].size == 0 && header.lumps[i].offset <= maplength) continue;
        // Offset 100 with size 50 in a map of 120 bytes ends at 150 and is refused; offset 120
        // with size 0 was let through above.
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
