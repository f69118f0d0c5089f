// F_BSP: the lump directory of a BSP map: reading, listing and unpacking.
#include <cstdio>
#include <string>

#include "extractor.h"
#include "unpack.h"

namespace {
// The extractor reads only the first lump: the entities text.
constexpr unsigned BSPLumpsRead = 1;
}  // namespace

// Seeks to `offset`, where the map begins inside a possibly larger file, before reading its magic;
// a null stream or failed seek returns null with *dirsize_r left at 0.
BSPDirectory* ReadBSPDirectory(FILE* bspfile, unsigned long offset, unsigned* dirsize_r) {
    *dirsize_r = 0;
    if (!bspfile || !SeekTo(bspfile, offset)) return nullptr;
    return ReadBSPLumps(bspfile, ReadMagic(bspfile), dirsize_r);
}

BSPDirectory* ReadBSPLumps(FILE* bspfile, FileMagic magic, unsigned* dirsize_r) {
    *dirsize_r = 0;
    // Any other magic, including MagicReadError from a short read, gives null with a count of 0.
    if (magic != MagicBSP29 && magic != MagicIBSP) return nullptr;
    if (magic == MagicIBSP) {
        std::uint32_t version;
        if (!ReadLong(bspfile, &version)) return nullptr;
        // ProgError never returns, since it ends in std::exit, so a wrong version never reaches
        // the lump reads; the version is shown as signed, so a stored 0xFFFFFFFF reads -1.
        if (version != 38) {
            char message[64];
            std::snprintf(message, sizeof message, "Q2 BSP Version not 38, but %d",
                          static_cast<std::int32_t>(version));
            ProgError("%s", message);
        }
    }
    // QMalloc ends the program instead of returning null, so there is no check; the caller owns
    // the block and frees it with QFree.
    auto* dir = static_cast<BSPDirectory*>(QMalloc(BSPLumpsRead * BSPDirEntrySize));
    for (unsigned i = 0; i < BSPLumpsRead; ++i) {
        // Each lump is an offset then a size, in that order; a short read of either frees the
        // partial directory and keeps *dirsize_r at 0.
        if (!ReadLong(bspfile, &dir[i].offset) || !ReadLong(bspfile, &dir[i].size)) {
            QFree(dir);
            return nullptr;
        }
    }
    *dirsize_r = BSPLumpsRead;
    return dir;
}

void DumpBSPDirectory(FILE* outf, BSPDirectory* dir, unsigned dirsize) {
    if (!outf || !dir || dirsize == 0) return;
    std::fputs("num    offset     size\n", outf);
    std::fputs("       (hex)      (dec)\n", outf);
    // Lumps are laid out on 4-byte boundaries, so the padded sum is what
    // the data would take in a file.
    std::uint32_t sum = 0, padded = 0;
    for (unsigned i = 0; i < dirsize; ++i) {
        // The size goes through int32_t, so a value of 2^31 or more prints as negative.
        std::fprintf(outf, "%3u  0x%08lx  %6ld   (entry%02d)\n", i,
                     static_cast<unsigned long>(dir[i].offset),
                     static_cast<long>(static_cast<std::int32_t>(dir[i].size)),
                     static_cast<int>(i));
        sum += dir[i].size;
        // Rounds up to a multiple of 4: size 5 gives (5+3)&~3 = 8, while 8 and 0 stay as they are;
        // both sums are 32-bit and wrap on overflow.
        padded += (dir[i].size + 3) & ~std::uint32_t{3};
    }
    auto dirbytes = static_cast<std::uint32_t>(dirsize * BSPDirEntrySize);
    std::fprintf(outf, "\nTotal size for %3u entries:  %7lu bytes (%lu with padding).\n",
                 dirsize, static_cast<unsigned long>(sum), static_cast<unsigned long>(padded));
    std::fprintf(outf, "Size of the BSP directory:  %7lu bytes.\n",
                 static_cast<unsigned long>(dirbytes));
    // The 4 added to each total is the magic at the head of the map.
    std::fprintf(outf, "Total (header + data + dir): %7lu bytes (%lu with padding).\n",
                 static_cast<unsigned long>(std::uint32_t{sum + dirbytes + 4}),
                 static_cast<unsigned long>(std::uint32_t{padded + dirbytes + 4}));
}

// Lump offsets count from the start of the map, so each lump's data lies at `offset` plus its own
// offset; lump 0 becomes entry00.lmp, and since these names are built here, every lump is marked
// allowed.
Bool UnBSPFile(FILE* outf, FILE* bspfile, unsigned long offset, BSPDirectory* dir,
               unsigned dirsize, unsigned entrynum, const char* prefixpath) {
    if (!bspfile || !dir || dirsize == 0) return 0;
    return UnpackEntries(outf, bspfile, "BSP", dirsize, entrynum, prefixpath, [&](unsigned i) {
        char filepart[32];
        std::snprintf(filepart, sizeof filepart, "entry%02d.lmp", static_cast<int>(i));
        return UnpackEntry{filepart, offset + dir[i].offset, dir[i].size, true};
    });
}
