/*
 * Both lump commands open the map through MapSource, which has already checked the header and
 * every lump against the map's length. lumps prints the form and the directory; unlump hands a
 * range of lumps to WriteLumps.
 */
#include "lumps.h"

#include <cstdio>

#include "mapsource.h"
#include "osfiles.h"
#include "pakbsp.h"
#include "unpack.h"

int RunLumps(const std::string& map) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    std::printf("%s: %s, %u lumps\n\n", map.c_str(), MapFormName(source.header).c_str(),
                source.header.lumpcount);
    DumpBSPDirectory(stdout, source.header.lumps, source.header.lumpcount);
    return 0;
}

int RunUnlump(const std::string& map, const std::string& dir, const std::string& lump,
              bool keepold) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    const unsigned count = source.header.lumpcount;
    // [first, last) is the range of lump indices to write, by default all of them.
    unsigned first = 0, last = count;
    if (!lump.empty()) {
        unsigned long n = 0;
        // Dispatch has checked that the text is digits only. Once n reaches 1000 it stops growing,
        // so a long number cannot overflow, and it is still refused below, since no form has that
        // many lumps.
        for (char c : lump) n = n < 1000 ? n * 10 + static_cast<unsigned long>(c - '0') : n;
        if (n >= count)
            return Complain(map, "no lump " + lump + " (the map has lumps 0 to " +
                                     std::to_string(count - 1) + ")");
        first = static_cast<unsigned>(n);
        last = first + 1;
    }

    return WriteLumps(&source, map, dir, first, last, keepold);
}
