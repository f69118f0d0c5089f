// bspgrab's road over an arbitrary file: type detection, the lump
// directory, and then, as the command does it, the PACK walk for a PACK
// and the extraction of one map for anything else. Every .ent file lands in
// the input's own directory.
//
// What the walk should leave is worked out here from the bytes, the plain
// way: for each directory entry whose base name ends in ".bsp", the map at
// its offset; a map whose entities lump lies whole in the file gives its
// .ent file (the lump less its last byte), later entries replacing earlier
// ones; anything else leaves the name as it was. The directory must then
// hold exactly those files, and no temporary copy beside them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bspgrab.h"
#include "extractor.h"
#include "fatal.h"
#include "harness.h"

namespace {

constexpr char kInputName[] = "map.bsp";

std::uint32_t Le32(std::string_view b, std::uint64_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return GetLong(p);
}

// What the header of the BSP at `offset` gives.
struct Lump {
    enum Kind { None, Fatal, Found } kind = None;  // Fatal: an IBSP not of version 38
    std::uint64_t start = 0;                       // from the start of the file
    std::uint32_t size = 0;
};

Lump ModelLump(std::string_view file, std::uint64_t offset) {
    auto holds = [&](std::uint64_t n) { return offset <= file.size() && n <= file.size() - offset; };
    Lump lump;
    std::uint64_t entry;
    if (!holds(4)) return lump;
    if (Le32(file, offset) == 29) {
        entry = offset + 4;
    } else if (file.substr(offset, 4) == "IBSP") {
        if (!holds(8)) return lump;
        if (Le32(file, offset + 4) != 38) {
            lump.kind = Lump::Fatal;
            return lump;
        }
        entry = offset + 8;
    } else {
        return lump;
    }
    if (!holds(entry - offset + 8)) return lump;
    lump.kind = Lump::Found;
    lump.start = offset + Le32(file, entry);
    lump.size = Le32(file, entry + 4);
    return lump;
}

// The .ent text of a lump, when the lump lies whole in the file.
bool ModelEnt(std::string_view file, const Lump& lump, std::string& text) {
    if (lump.kind != Lump::Found || lump.start > file.size() || lump.size > file.size() - lump.start)
        return false;
    text = std::string(file.substr(lump.start, lump.size ? lump.size - 1 : 0));
    return true;
}

struct Outcome {
    std::map<std::string, std::string> files;  // name -> bytes, beside the input
    bool fatal = false;
};

Outcome ModelWalk(std::string_view file) {
    Outcome o;
    const std::uint64_t diroffset = Le32(file, 4);
    const std::uint64_t count = Le32(file, 8) / 64;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t pos = diroffset + 64 * i;
        if (pos > file.size() || 64 > file.size() - pos) {
            o.fatal = true;  // the directory ends early
            return o;
        }
        std::string_view name = file.substr(pos, 56);
        name = name.substr(0, name.find('\0'));
        std::string_view base = name.substr(name.find_last_of("/\\") + 1);
        if (base.size() < 4 || base.substr(base.size() - 4) != ".bsp") continue;
        const std::string entname = std::string(base.substr(0, base.size() - 3)) + "ent";
        const Lump lump = ModelLump(file, Le32(file, pos + 56));
        if (lump.kind == Lump::Fatal) {
            o.fatal = true;
            return o;
        }
        std::string text;
        if (ModelEnt(file, lump, text)) o.files[entname] = text;
    }
    return o;
}

FILE* Sink() {
    static FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) fuzz::Fail("cannot open /dev/null");
    return sink;
}

void CheckDirectory(const fuzz::TempDir& dir, std::string_view input, const Outcome& want) {
    std::vector<std::string> names = fuzz::ListDir(dir.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{kInputName};
    for (const auto& [name, text] : want.files) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    fuzz::Check(names == expected, "bspgrab: the .ent files written differ from the model");
    std::string bytes;
    for (const auto& [name, text] : want.files)
        fuzz::Check(fuzz::ReadFile(dir / name, bytes) && bytes == text,
                    "bspgrab: a .ent file does not hold its lump");
    fuzz::Check(fuzz::ReadFile(dir / kInputName, bytes) && bytes == input,
                "bspgrab: the input file changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CatchFatalEnds();
    fuzz::ExactCopy input(data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    fuzz::TempDir dir;
    const std::string path = dir / kInputName;
    fuzz::WriteFile(path, bytes);

    FileMagic ftype;
    fuzz::File file(OpenFileReadMagic(path.c_str(), &ftype));
    fuzz::Check(!file == (size < 4), "OpenFileReadMagic: a file of 4 bytes or more opens");
    if (!file) return 0;

    const Lump lump = ModelLump(bytes, 0);
    unsigned count = 7;
    BSPDirectory* lumps = nullptr;
    const bool returned =
        fuzz::ReturnsNormally([&] { lumps = ReadBSPDirectory(file.get(), 0, &count); });
    fuzz::Check(returned == (lump.kind != Lump::Fatal), "ReadBSPDirectory: fatal end");
    if (returned) {
        const bool found = lump.kind == Lump::Found;
        fuzz::Check((lumps != nullptr) == found && count == (found ? 1u : 0u),
                    "ReadBSPDirectory: directory found");
        fuzz::Check(!found || (lumps[0].offset == lump.start && lumps[0].size == lump.size),
                    "ReadBSPDirectory: entry 0");
        QFree(lumps);
    }

    Outcome want;
    if (ftype == MagicPACK) {
        std::uint32_t diroffset, dirsize;
        // A header cut short is the command's own fatal end.
        if (!SeekTo(file.get(), 4) || !ReadLong(file.get(), &diroffset) ||
            !ReadLong(file.get(), &dirsize))
            return 0;
        want = ModelWalk(bytes);
        fuzz::ScopedChdir inside(dir.path());
        const bool walked = fuzz::ReturnsNormally(
            [&] { RipPACKEntities(Sink(), diroffset, dirsize, file.get()); });
        fuzz::Check(walked != want.fatal, "RipPACKEntities: fatal end");
    } else {
        std::string text;
        if (ModelEnt(bytes, lump, text)) want.files["map.ent"] = text;
        want.fatal = lump.kind == Lump::Fatal;
        const bool ripped =
            fuzz::ReturnsNormally([&] { RipBSPEntities(Sink(), path.c_str(), 0, file.get()); });
        fuzz::Check(ripped != want.fatal, "RipBSPEntities: fatal end");
    }
    CheckDirectory(dir, bytes, want);
    return 0;
}
