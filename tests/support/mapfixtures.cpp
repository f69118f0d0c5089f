#include "mapfixtures.h"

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
}  // namespace

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"BSP 29", Le(29), 15, "BSP 29 (Quake, Hexen II)"},
        {"BSP 30", Le(30), 15, "BSP 30 (Half-Life)"},
        {"BSP2", "BSP2", 15, "BSP2 (large Quake map)"},
        {"2PSB", "2PSB", 15, "2PSB (large Quake map, early form)"},
        {"IBSP 38", "IBSP" + Le(38), 19, "IBSP 38 (Quake 2)"},
        {"IBSP 46", "IBSP" + Le(46), 17, "IBSP 46 (Quake 3)"},
    };
    return forms;
}

std::string Lump(unsigned i) { return std::string(i * 3 + 1, static_cast<char>('A' + i)); }

std::string Map(const Form& form, std::string_view entities) {
    std::vector<std::string> data(form.lumps);
    data[0] = std::string(entities) + '\0';
    for (unsigned i = 1; i < form.lumps; ++i) data[i] = Lump(i);
    std::vector<unsigned> order;
    for (unsigned i = 1; i <= form.lumps / 2; ++i) order.push_back(i);
    order.push_back(0);
    for (unsigned i = form.lumps / 2 + 1; i < form.lumps; ++i) order.push_back(i);

    std::string body;
    const std::size_t start = form.head.size() + 8 * form.lumps;
    std::vector<std::uint32_t> offsets(form.lumps);
    for (unsigned i : order) {
        while ((start + body.size()) % 4) body += '\0';
        offsets[i] = static_cast<std::uint32_t>(start + body.size());
        body += data[i];
    }
    testutil::Bytes m;
    m.Raw(form.head);
    for (unsigned i = 0; i < form.lumps; ++i)
        m.U32(offsets[i]).U32(static_cast<std::uint32_t>(data[i].size()));
    return m.Raw(body).b;
}

std::vector<LumpEntry> Directory(const Form& form, std::string_view map) {
    std::vector<LumpEntry> dir;
    for (unsigned i = 0; i < form.lumps; ++i) {
        const std::size_t at = form.head.size() + 8 * i;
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
