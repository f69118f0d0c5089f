#include "lumps.h"

#include <cerrno>
#include <cstdio>

#include "mapsource.h"
#include "osfiles.h"
#include "pakbsp.h"
#include "safepath.h"

int RunLumps(const std::string& map) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    std::printf("%s: %s, %u lumps\n\n", map.c_str(), MapFormName(source.header.form),
                source.header.lumpcount);
    DumpBSPDirectory(stdout, source.header.lumps, source.header.lumpcount);
    return 0;
}

int RunUnlump(const std::string& map, const std::string& dir, const std::string& lump) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    const unsigned count = source.header.lumpcount;
    unsigned first = 0, last = count;
    if (!lump.empty()) {
        unsigned long n = 0;
        for (char c : lump) n = n < 1000 ? n * 10 + static_cast<unsigned long>(c - '0') : n;
        if (n >= count)
            return Complain(map, "no lump " + lump + " (the map has lumps 0 to " +
                                     std::to_string(count - 1) + ")");
        first = static_cast<unsigned>(n);
        last = first + 1;
    }

    const std::string folder = dir.empty() ? "." : dir;
    if (const FileKind kind = KindOfPath(folder.c_str(), true);
        kind != FileKind::Missing && kind != FileKind::Folder)
        return Complain(folder, "not a folder");
    if (std::string why = RefusedTarget(folder, "Index.txt"); !why.empty())
        return Complain(folder, why + "; nothing written");

    // UnBSPFile names each file after the lump's number in the directory it
    // is given, so a lump whose file is refused leaves a gap: the others are
    // then written one call each.
    int status = 0;
    bool gaps = false;
    bool wanted[MaxMapLumps] = {};
    for (unsigned i = first; i < last; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%02u.lmp", i);
        if (std::string why = RefusedTarget(folder, name); !why.empty()) {
            status = Complain(map, std::string(name) + ": " + why + "; skipped");
            gaps = true;
        } else {
            wanted[i] = true;
        }
    }
    auto unpack = [&](unsigned entrynum) {
        errno = 0;
        if (UnBSPFile(nullptr, source.file, static_cast<unsigned long>(source.offset),
                      source.header.lumps, count, entrynum, folder.c_str()))
            return true;
        status = Complain(folder, "cannot write the lumps: " + SystemError(errno));
        return false;
    };
    if (!gaps) {
        unpack(lump.empty() ? count : first);
    } else {
        for (unsigned i = first; i < last; ++i)
            if (wanted[i] && !unpack(i)) break;
    }
    return status;
}
