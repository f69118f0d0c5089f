// unlump's files: every lump of a map (or one) written whole under a
// folder, with its index, as pakbsp unlump MAP -C DIR [N] writes them.
//
// Input: the lump to write (one byte; 0xFF: every lump), then the map.
//
// Properties: nothing is written outside the folder; in it, only Index.txt
// and entryNN.lmp files of the lumps asked for, each holding its lump's
// bytes; the index lists exactly the files written, in order, and a run
// that reports no failure wrote them all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "mapsource.h"
#include "unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t wanted = in.Byte();
    const std::string_view map = in.Rest();

    fuzz::TempDir root;
    const std::string mapfile = root / "m.bsp", dir = root / "out";
    fuzz::WriteFile(mapfile, map);
    MapSource source;
    std::string error;
    if (!source.Open(mapfile, &error)) return 0;
    const unsigned count = source.header.lumpcount;
    const unsigned first = wanted == 0xFF ? 0 : wanted % count;
    const unsigned last = wanted == 0xFF ? count : first + 1;
    const int status = WriteLumps(&source, mapfile, dir, first, last, false);

    std::vector<std::string> names = fuzz::ListDir(root.path());
    std::sort(names.begin(), names.end());
    fuzz::Check(names == std::vector<std::string>{"m.bsp", "out"},
                "WriteLumps: wrote outside its folder");
    std::string index = "BEGIN BSP\n";
    std::vector<std::string> files{"Index.txt"};
    for (unsigned i = first; i < last; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%02u.lmp", i);
        const BSPDirectory lump = source.header.lumps[i];
        std::string bytes;
        if (!fuzz::ReadFile(dir + "/" + name, bytes)) {
            fuzz::Check(status != 0, "WriteLumps: a lump missing from a run that reported none");
            continue;
        }
        fuzz::Check(bytes == map.substr(lump.offset, lump.size),
                    "WriteLumps: a lump file does not hold its lump");
        index += "+ " + std::string(name) + " = " + name + "\n";
        files.push_back(name);
    }
    index += "END BSP\n";
    std::vector<std::string> written = fuzz::ListDir(dir);
    std::sort(written.begin(), written.end());
    std::sort(files.begin(), files.end());
    fuzz::Check(written == files, "WriteLumps: a file that is no lump's, or a temporary one");
    std::string got;
    fuzz::Check(fuzz::ReadFile(dir + "/Index.txt", got) && got == index, "WriteLumps: the index");
    return 0;
}
