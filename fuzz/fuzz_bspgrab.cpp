// bspgrab's road over an arbitrary file: type detection, the lump
// directory, and then, as the command does it, the PACK walk for a PACK
// and the extraction of one map for anything else. Every .ent file lands in
// the input's own directory.
//
// What the walk should leave is worked out here from the bytes, the plain
// way: for each directory entry whose base name ends in ".bsp", the map at
// its offset; a map whose entities text (the lump less its last byte) lies
// in the file gives its .ent file, later entries replacing earlier ones;
// anything else leaves the name as it was, and a map left so makes the walk
// report failure. The directory must then hold exactly those files, and no
// temporary copy beside them.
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
    bool map = false;                              // a BSP's magic is there
    std::uint64_t start = 0;                       // from the start of the file
    std::uint32_t size = 0;
};

Lump ModelLump(std::string_view file, std::uint64_t offset) {
    auto holds = [&](std::uint64_t n) { return offset <= file.size() && n <= file.size() - offset; };
    Lump lump;
    std::uint64_t entry;
    if (!holds(4)) return lump;
    lump.map = Le32(file, offset) == 29 || file.substr(offset, 4) == "IBSP";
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

// The .ent text of a lump, when the bytes before its final NUL lie in the
// file; an empty lump gives an empty text wherever it points.
bool ModelEnt(std::string_view file, const Lump& lump, std::string& text) {
    if (lump.kind != Lump::Found) return false;
    const std::uint64_t n = lump.size ? lump.size - 1 : 0;
    if (n != 0 && (lump.start > file.size() || n > file.size() - lump.start)) return false;
    text = n ? std::string(file.substr(lump.start, n)) : std::string();
    return true;
}

struct Outcome {
    std::map<std::string, std::string> files;  // name -> bytes, beside the input
    bool fatal = false;
    bool allwritten = true;  // every map's entities were written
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
        if (ModelEnt(file, lump, text))
            o.files[entname] = text;
        else if (lump.map)
            o.allwritten = false;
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
        int written = -1;
        const bool walked = fuzz::ReturnsNormally(
            [&] { written = RipPACKEntities(Sink(), Sink(), diroffset, dirsize, file.get()); });
        fuzz::Check(walked != want.fatal, "RipPACKEntities: fatal end");
        fuzz::Check(!walked || written == want.allwritten, "RipPACKEntities: result");
    } else {
        std::string text;
        if (ModelEnt(bytes, lump, text))
            want.files["map.ent"] = text;
        else if (lump.map)
            want.allwritten = false;
        want.fatal = lump.kind == Lump::Fatal;
        int written = -1;
        const bool ripped = fuzz::ReturnsNormally(
            [&] { written = RipBSPEntities(Sink(), Sink(), path.c_str(), 0, file.get()); });
        fuzz::Check(ripped != want.fatal, "RipBSPEntities: fatal end");
        fuzz::Check(!ripped || written == want.allwritten, "RipBSPEntities: result");
    }
    CheckDirectory(dir, bytes, want);
    return 0;
}
