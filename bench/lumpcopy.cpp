// The yardstick for the extractor: copies the entities lump of every .bsp
// entry of a PACK to <base>.ent with nothing else done, the least any
// extractor must do. Reads the directory in one go and trusts the headers.
//
//   lumpcopy <file.pak>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t Le(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool ReadAt(FILE* f, unsigned long at, void* buf, std::size_t n) {
    return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* pak = std::fopen(argv[1], "rb");
    unsigned char header[12];
    if (!pak || !ReadAt(pak, 0, header, 12)) return 1;
    std::vector<unsigned char> dir(Le(header + 8));
    if (!ReadAt(pak, Le(header + 4), dir.data(), dir.size())) return 1;
    std::vector<char> buf;
    for (std::size_t e = 0; e + 64 <= dir.size(); e += 64) {
        std::string name(reinterpret_cast<const char*>(&dir[e]), strnlen(reinterpret_cast<const char*>(&dir[e]), 56));
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bsp") != 0) continue;
        std::uint32_t at = Le(&dir[e + 56]);
        unsigned char bsp[12];
        if (!ReadAt(pak, at, bsp, 12)) return 1;
        buf.resize(Le(bsp + 8));
        if (buf.empty() || !ReadAt(pak, at + Le(bsp + 4), buf.data(), buf.size())) return 1;
        std::string base = name.substr(name.find_last_of('/') + 1);
        base.replace(base.size() - 3, 3, "ent");
        FILE* out = std::fopen(base.c_str(), "wb");
        if (!out || std::fwrite(buf.data(), 1, buf.size() - 1, out) != buf.size() - 1) return 1;
        std::fclose(out);
    }
    std::fclose(pak);
    return 0;
}
