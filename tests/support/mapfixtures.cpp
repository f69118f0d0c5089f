/*
 * Builds BSP map fixtures byte by byte for the tests and reads them back. Forms() is a static
 * table of header layouts. Map lays a form's lumps out behind its header and directory, and
 * Directory and LumpBytes read the entries back through EntryAt, which uses the same entry size.
 * AddBspx, HasBspx and BspxLumps all locate the BSPX block at LumpsEnd, so a block that one writes
 * is where the others look. LzmaLump wraps a liblzma raw stream in a 17-byte header, and Entries
 * splits a PACK archive; failures are reported through gtest without aborting.
 */
#include "mapfixtures.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "testutil.h"

namespace pakfix {

namespace {
// Reads 4 bytes at `at` as little-endian: byte at+3 is shifted in first and so ends up most
// significant. There is no bounds check, so the caller must keep at+4 within b.
std::uint32_t Le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}
// The 4 bytes of v as testutil::Bytes::U32 writes them.
std::string Le(std::uint32_t v) { return testutil::Bytes().U32(v).b; }
// Magic and version; Ritual's forms add a checksum before the directory.
std::string Id(const char* magic, std::uint32_t version) { return magic + Le(version); }
// The checksum value is fixed; what matters for layout is that it makes head 12 bytes against Id's
// 8, which moves every directory entry.
std::string Ritual(const char* magic, std::uint32_t version) { return Id(magic, version) + Le(0x5EED1234u); }

// Source forms store this revision as `after`, between the directory and the first lump.
const std::string kRevision = Le(7);

// Plain entries are offset and length, 8 bytes; Source and L4D2 entries carry four 32-bit fields,
// 16 bytes.
std::size_t EntryBytes(const Form& form) { return form.entry == Entry::Plain ? 8 : 16; }
}  // namespace

// Built once on first call. Several forms share a head (IBSP 41, RBSP 1, IBSP 46, IBSP 47, VBSP
// 21) and differ only in lump count or entry layout, so `what`, not the magic, is what tells them
// apart.
const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"BSP 29", Le(29), 15, 0, Entry::Plain, "", "BSP 29 (Quake, Hexen II)"},
        {"BSP 30", Le(30), 15, 0, Entry::Plain, "", "BSP 30 (Half-Life)"},
        {"BSP2", "BSP2", 15, 0, Entry::Plain, "", "BSP2 (large Quake map)"},
        {"2PSB", "2PSB", 15, 0, Entry::Plain, "", "2PSB (large Quake map, early form)"},
        {"IBSP 38", Id("IBSP", 38), 19, 0, Entry::Plain, "", "IBSP 38 (Quake 2)"},
        {"IBSP 46", Id("IBSP", 46), 17, 0, Entry::Plain, "", "IBSP 46 (Quake 3)"},
        {"Quake 64", " 46Q", 15, 0, Entry::Plain, "", "Quake 64 (Quake re-release add-on)"},
        {"Nightfire", Le(42), 18, 0, Entry::Plain, "", "BSP 42 (James Bond 007: Nightfire)"},
        {"QBSP 38", Id("QBSP", 38), 19, 0, Entry::Plain, "", "QBSP 38 (Quake 2, extended limits)"},
        {"IBSP 41 Daikatana", Id("IBSP", 41), 21, 0, Entry::Plain, "", "IBSP 41 (Daikatana)"},
        {"IBSP 41 SiN", Id("IBSP", 41), 20, 0, Entry::Plain, "", "IBSP 41 (SiN)"},
        {"RBSP 1 SiN", Id("RBSP", 1), 20, 0, Entry::Plain, "", "RBSP 1 (SiN)"},
        {"RBSP 1 Raven", Id("RBSP", 1), 18, 0, Entry::Plain, "",
         "RBSP 1 (Soldier of Fortune II, Jedi Outcast, Jedi Academy)"},
        {"IBSP 43", Id("IBSP", 43), 14, 0, Entry::Plain, "", "IBSP 43 (Quake 3 test release)"},
        {"IBSP 44", Id("IBSP", 44), 15, 0, Entry::Plain, "", "IBSP 44 (Quake 3 test release)"},
        {"IBSP 45", Id("IBSP", 45), 17, 0, Entry::Plain, "", "IBSP 45 (Quake 3 test release)"},
        {"IBSP 46 SoF", Id("IBSP", 46), 22, 0, Entry::Plain, "", "IBSP 46 (Soldier of Fortune)"},
        {"IBSP 47 RTCW", Id("IBSP", 47), 17, 0, Entry::Plain, "",
         "IBSP 47 (Return to Castle Wolfenstein, Enemy Territory)"},
        {"IBSP 47 Quake Live", Id("IBSP", 47), 18, 0, Entry::Plain, "",
         "IBSP 47 (Quake Live, Return to Castle Wolfenstein, Enemy Territory)"},
        {"IBSP 48", Id("IBSP", 48), 17, 0, Entry::Plain, "", "IBSP 48 (Iron Grip: Warlord)"},
        {"IBSP 666", Id("IBSP", 666), 17, 0, Entry::Plain, "", "IBSP 666 (Dark Salvation)"},
        {"FBSP 1", Id("FBSP", 1), 18, 0, Entry::Plain, "", "FBSP 1 (Warsow)"},
        {"FAKK 12", Ritual("FAKK", 12), 20, 14, Entry::Plain, "", "FAKK 12 (Heavy Metal: F.A.K.K.2)"},
        {"FAKK 42", Ritual("FAKK", 42), 20, 14, Entry::Plain, "", "FAKK 42 (American McGee's Alice)"},
        {"FAKK 19", Ritual("FAKK", 19), 30, 16, Entry::Plain, "", "FAKK 19 (Elite Force II demo)"},
        {"EF2! 20", Ritual("EF2!", 20), 30, 16, Entry::Plain, "", "EF2! 20 (Star Trek: Elite Force II)"},
        {"2015 17", Ritual("2015", 17), 28, 15, Entry::Plain, "",
         "2015 17 (Medal of Honor: Allied Assault beta or demo)"},
        {"2015 18 of 29 lumps", Ritual("2015", 18), 29, 15, Entry::Plain, "",
         "2015 18 (Medal of Honor: Allied Assault beta or demo)"},
        {"2015 19", Ritual("2015", 19), 28, 14, Entry::Plain, "",
         "2015 19 (Medal of Honor: Allied Assault, Spearhead)"},
        {"EALA 21", Ritual("EALA", 21), 28, 14, Entry::Plain, "",
         "EALA 21 (Medal of Honor: Allied Assault Breakthrough)"},
        {"VBSP 17", Id("VBSP", 17), 64, 0, Entry::Source, kRevision,
         "VBSP 17 (Vampire: The Masquerade - Bloodlines)"},
        {"VBSP 18", Id("VBSP", 18), 64, 0, Entry::Source, kRevision, "VBSP 18 (Half-Life 2 beta)"},
        {"VBSP 19", Id("VBSP", 19), 64, 0, Entry::Source, kRevision,
         "VBSP 19 (Half-Life 2, Counter-Strike: Source)"},
        {"VBSP 20", Id("VBSP", 20), 64, 0, Entry::Source, kRevision,
         "VBSP 20 (Orange Box, Team Fortress 2, Left 4 Dead, Garry's Mod)"},
        {"VBSP 21", Id("VBSP", 21), 64, 0, Entry::Source, kRevision,
         "VBSP 21 (Alien Swarm, Portal 2, Counter-Strike: Global Offensive)"},
        {"VBSP 21 L4D2", Id("VBSP", 21), 64, 0, Entry::L4D2, kRevision, "VBSP 21 (Left 4 Dead 2)"},
        {"VBSP 22", Id("VBSP", 22), 64, 0, Entry::Source, kRevision,
         "VBSP 22 (INFRA, Tactical Intervention)"},
        {"VBSP 23", Id("VBSP", 23), 64, 0, Entry::Source, kRevision, "VBSP 23 (Dota 2 before Reborn)"},
        {"VBSP 24", Id("VBSP", 24), 64, 0, Entry::Source, kRevision, "VBSP 24 (Source, no game known)"},
        {"VBSP 25", Id("VBSP", 25), 64, 0, Entry::Source, kRevision, "VBSP 25 (Strata Source)"},
        {"VBSP 26", Id("VBSP", 26), 64, 0, Entry::Source, kRevision, "VBSP 26 (Source, no game known)"},
        {"VBSP 27", Id("VBSP", 27), 64, 0, Entry::Source, kRevision, "VBSP 27 (Contagion)"},
    };
    return forms;
}

// A linear search by `what`. On a miss it records a non-fatal failure and returns the first form,
// so the caller still gets a valid reference and the test can go on.
const Form& FormNamed(std::string_view what) {
    for (const Form& f : Forms())
        if (what == f.what) return f;
    ADD_FAILURE() << "no fixture form " << what;
    return Forms()[0];
}

// Each lump's length differs by index, which makes a swapped offset or size visible: Lump(2) is
// seven 'C's.
std::string Lump(unsigned i) { return std::string(i * 3 + 1, static_cast<char>('A' + i)); }

// EntryAt(form, form.lumps) is the end of the directory. For IBSP 38 (8-byte head, 19 plain
// entries) that is 8 + 8*19 = 160.
std::size_t EntryAt(const Form& form, unsigned i) { return form.head.size() + EntryBytes(form) * i; }

std::string Map(const Form& form, std::string_view entities, const Layout& layout) {
    std::vector<std::string> data(form.lumps);
    std::vector<unsigned> order;
    // Every lump except the entities gets Lump(i) and enters `order` in index order.
    for (unsigned i = 0; i < form.lumps; ++i) {
        if (i == form.entities) continue;
        data[i] = Lump(i);
        order.push_back(i);
    }
    data[form.entities] = std::string(entities);
    // The NUL is appended only when raw is off, so its size in the directory counts the NUL.
    if (!layout.raw) data[form.entities] += '\0';
    // Places the entities at the end or at the middle of `order`. With 15 lumps and entities 0,
    // the 14 others are split 7 before and 7 after.
    order.insert(layout.entitieslast ? order.end() : order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2),
                 form.entities);

    std::string body;
    // The first lump begins right after the directory and `after`. For VBSP: 8 + 64*16 + 4 = 1036.
    const std::size_t start = EntryAt(form, form.lumps) + form.after.size();
    std::vector<std::uint32_t> offsets(form.lumps);
    for (unsigned i : order) {
        while ((start + body.size()) % 4) body += '\0';
        offsets[i] = static_cast<std::uint32_t>(start + body.size());
        body += data[i];
    }
    testutil::Bytes m;
    m.Raw(form.head);
    for (unsigned i = 0; i < form.lumps; ++i) {
        const auto size = static_cast<std::uint32_t>(data[i].size());
        if (form.entry == Entry::Plain) m.U32(offsets[i]).U32(size);
        // Only the entities entry carries layout.unpacked; the fourth field of every other entry
        // is 0, and the version field holds the index i.
        const std::uint32_t fourth = i == form.entities ? layout.unpacked : 0;
        if (form.entry == Entry::Source) m.U32(offsets[i]).U32(size).U32(i).U32(fourth);
        if (form.entry == Entry::L4D2) m.U32(i).U32(offsets[i]).U32(size).U32(fourth);
    }
    // The layout is head, directory, after, then body, which is the order `start` assumed.
    return m.Raw(form.after).Raw(body).b;
}

// Source entries begin with offset and size, so they read like Plain ones; L4D2 entries skip their
// leading version field. The map is read without bounds checks.
std::vector<LumpEntry> Directory(const Form& form, std::string_view map) {
    std::vector<LumpEntry> dir;
    const std::size_t skip = form.entry == Entry::L4D2 ? 4 : 0;
    for (unsigned i = 0; i < form.lumps; ++i) {
        const std::size_t at = EntryAt(form, i) + skip;
        dir.push_back({Le32(map, at), Le32(map, at + 4)});
    }
    return dir;
}

// Rebuilds the whole directory on every call. substr clamps a size that runs past the end but
// throws std::out_of_range for an offset beyond the map.
std::string LumpBytes(const Form& form, std::string_view map, unsigned i) {
    const LumpEntry e = Directory(form, map)[i];
    return std::string(map.substr(e.offset, e.size));
}

std::string LzmaLump(std::string_view text, bool endmarker) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // endmarker selects whether the encoder may write LZMA1's end-of-payload marker.
    options.ext_flags = endmarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(LZMA_OK, lzma_raw_encoder(&s, filters));
    // The output buffer is the input size plus 1024. A single LZMA_FINISH call must complete
    // within it; otherwise the EXPECT records a failure.
    std::string stream(text.size() + 1024, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
    s.avail_in = text.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(stream.data());
    s.avail_out = stream.size();
    EXPECT_EQ(LZMA_STREAM_END, lzma_code(&s, LZMA_FINISH));
    // Trims the buffer to the bytes actually written.
    stream.resize(stream.size() - s.avail_out);
    lzma_end(&s);
    // The standard LZMA properties byte. Preset 6 gives lc=3, lp=0, pb=2, so (2*5+0)*9+3 = 93.
    const auto props = static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
    // The header is "LZMA", the uncompressed size, the compressed size, the properties byte and
    // the dictionary size: 4+4+4+1+4 = 17 bytes.
    return "LZMA" + Le(static_cast<std::uint32_t>(text.size())) + Le(static_cast<std::uint32_t>(stream.size())) +
           props + Le(options.dict_size) + stream;
}

namespace {
// The end of the furthest lump, rounded up to 4; for example, 1037 becomes 1040. It uses 64 bits
// so that offset+size cannot wrap.
std::uint64_t LumpsEnd(const Form& form, std::string_view map) {
    std::uint64_t end = 0;
    for (const LumpEntry& e : Directory(form, map)) end = std::max<std::uint64_t>(end, std::uint64_t{e.offset} + e.size);
    return (end + 3) & ~std::uint64_t{3};
}
}  // namespace

std::string AddBspx(const Form& form, std::string map, const std::vector<std::pair<std::string, std::string>>& lumps) {
    const std::uint64_t at = LumpsEnd(form, map);
    // Pads the map with zeros up to `at` when it is shorter, and never truncates it.
    map.resize(std::max<std::uint64_t>(map.size(), at), '\0');
    // The block is "BSPX", a count, then 32-byte entries, each a 24-byte NUL-padded name, an
    // offset and a size, and then the data.
    std::string directory = "BSPX" + Le(static_cast<std::uint32_t>(lumps.size())), data;
    // The first lump's data follows the 8-byte block header and n entries. Names longer than 24
    // bytes are cut by the resize below.
    std::uint64_t next = at + 8 + 32 * lumps.size();
    for (const auto& [name, bytes] : lumps) {
        std::string field = name;
        field.resize(24, '\0');
        // Offsets are absolute in the file. `data` is kept 4-aligned, so each lump starts aligned.
        directory += field + Le(static_cast<std::uint32_t>(next + data.size())) + Le(static_cast<std::uint32_t>(bytes.size()));
        data += bytes;
        while (data.size() % 4) data += '\0';
    }
    return map + directory + data;
}

bool HasBspx(const Form& form, std::string_view map) {
    const std::uint64_t at = LumpsEnd(form, map);
    // Checks only the magic and that there is room for the count.
    return at + 8 <= map.size() && map.substr(at, 4) == "BSPX";
}

std::vector<std::pair<std::string, std::string>> BspxLumps(const Form& form, std::string_view map) {
    std::vector<std::pair<std::string, std::string>> lumps;
    const std::uint64_t at = LumpsEnd(form, map);
    if (at + 8 > map.size() || map.substr(at, 4) != "BSPX") {
        ADD_FAILURE() << "no BSPX block at " << at;
        return lumps;
    }
    const std::uint32_t count = Le32(map, at + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = at + 8 + 32 * i;
        std::string_view name = map.substr(entry, 24);
        // Keeps the name up to its first NUL; with no NUL, find returns npos and all 24 bytes are
        // kept.
        name = name.substr(0, name.find('\0'));
        const std::uint32_t offset = Le32(map, entry + 24), size = Le32(map, entry + 28);
        // On the first lump that runs past the end, it reports a failure and returns the lumps
        // read so far.
        if (std::uint64_t{offset} + size > map.size()) {
            ADD_FAILURE() << "BSPX lump " << name << " lies outside the map";
            return lumps;
        }
        lumps.emplace_back(std::string(name), std::string(map.substr(offset, size)));
    }
    return lumps;
}

// A PACK header holds the directory offset at 4 and its length at 8. Each 64-byte entry is a
// 56-byte name, an offset and a size. dirlen/64 drops any partial trailing entry.
std::vector<Stored> Entries(std::string_view pak) {
    std::vector<Stored> out;
    const std::uint32_t dirofs = Le32(pak, 4), dirlen = Le32(pak, 8);
    for (std::uint32_t i = 0; i < dirlen / 64; ++i) {
        std::string_view e = pak.substr(dirofs + 64 * i, 64);
        std::string_view name = e.substr(0, 56);
        name = name.substr(0, name.find('\0'));
        out.push_back({std::string(name), std::string(pak.substr(Le32(e, 56), Le32(e, 60)))});
    }
    return out;
}

}  // namespace pakfix
