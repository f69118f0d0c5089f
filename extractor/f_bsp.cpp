// F_BSP: the lump directory of a BSP map.
#include <cstdio>

#include "extractor.h"

namespace {
// The extractor reads only the first lump: the entities text.
constexpr unsigned BSPLumpsRead = 1;
}  // namespace

BSPDirectory* ReadBSPDirectory(FILE* bspfile, unsigned long offset, unsigned* dirsize_r) {
    *dirsize_r = 0;
    if (!bspfile || !SeekTo(bspfile, offset)) return nullptr;
    FileMagic magic = ReadMagic(bspfile);
    if (magic != MagicBSP29 && magic != MagicIBSP) return nullptr;
    if (magic == MagicIBSP) {
        std::uint32_t version;
        if (!ReadLong(bspfile, &version)) return nullptr;
        if (version != 38) {
            char message[64];
            std::snprintf(message, sizeof message, "Q2 BSP Version not 38, but %d",
                          static_cast<std::int32_t>(version));
            ProgError("%s", message);
        }
    }
    auto* dir = static_cast<BSPDirectory*>(QMalloc(BSPLumpsRead * BSPDirEntrySize));
    for (unsigned i = 0; i < BSPLumpsRead; ++i) {
        if (!ReadLong(bspfile, &dir[i].offset) || !ReadLong(bspfile, &dir[i].size)) {
            QFree(dir);
            return nullptr;
        }
    }
    *dirsize_r = BSPLumpsRead;
    return dir;
}
