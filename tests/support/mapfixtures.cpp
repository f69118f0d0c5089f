#include "mapfixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testutil.h"

namespace pakfix {

namespace {
std::uint32_t Le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}
std::string Le(std::uint32_t v) { return testutil::Bytes().U32(v).b; }
// Magic and version; Ritual's forms add a checksum before the directory.
std::string Id(const char* magic, std::uint32_t version) { return magic + Le(version); }
std::string Ritual(const char* magic, std::uint32_t version) { return Id(magic, version) + Le(0x5EED1234u); }

const std::string kRevision = Le(7);

std::size_t EntryBytes(const Form& form) { return form.entry == Entry::Plain ? 8 : 16; }
}  // namespace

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

const Form& FormNamed(std::string_view what) {
    for (const Form& f : Forms())
        if (what == f.what) return f;
    ADD_FAILURE() << "no fixture form " << what;
    return Forms()[0];
}

std::string Lump(unsigned i) { return std::string(i * 3 + 1, static_cast<char>('A' + i)); }

std::size_t EntryAt(const Form& form, unsigned i) { return form.head.size() + EntryBytes(form) * i; }

std::string Map(const Form& form, std::string_view entities) {
    std::vector<std::string> data(form.lumps);
    std::vector<unsigned> order;
    for (unsigned i = 0; i < form.lumps; ++i) {
        if (i == form.entities) continue;
        data[i] = Lump(i);
        order.push_back(i);
    }
    data[form.entities] = std::string(entities) + '\0';
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2), form.entities);

    std::string body;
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
        if (form.entry == Entry::Source) m.U32(offsets[i]).U32(size).U32(i).U32(0);
        if (form.entry == Entry::L4D2) m.U32(i).U32(offsets[i]).U32(size).U32(0);
    }
    return m.Raw(form.after).Raw(body).b;
}

std::vector<LumpEntry> Directory(const Form& form, std::string_view map) {
    std::vector<LumpEntry> dir;
    const std::size_t skip = form.entry == Entry::L4D2 ? 4 : 0;
    for (unsigned i = 0; i < form.lumps; ++i) {
        const std::size_t at = EntryAt(form, i) + skip;
        dir.push_back({Le32(map, at), Le32(map, at + 4)});
    }
    return dir;
}

std::string LumpBytes(const Form& form, std::string_view map, unsigned i) {
    const LumpEntry e = Directory(form, map)[i];
    return std::string(map.substr(e.offset, e.size));
}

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
