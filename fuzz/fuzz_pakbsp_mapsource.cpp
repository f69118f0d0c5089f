// The map source ARCHIVE:ENTRY: the archive opened by its extension, the
// entry found, the map's header read and its lumps checked against the
// entry's length; and a map's entities text out of an archive.
//
// Input: a flags byte (bit 0: the archive is a zip, x.pk3, else a PACK,
// x.pak), the entry name's length (one byte) and bytes, then the archive.
//
// Properties: an opened map is the entry the finder gives for the name;
// its header reads from the entry's first bytes and every lump lies in the
// entry; each lump reads as the entry's bytes there. The entities text is
// the entities lump less every NUL at its end (a compiler may pad the lump
// with more than the one that ends the text). A refusal has a reason and names
// the archive or the argument.
#include <cstdint>
#include <string>

#include "archive.h"
#include "harness.h"
#include "mapsource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const bool zip = in.Byte() & 1;
    const std::string entry(in.Take(in.Byte()));
    const std::string_view file = in.Rest();

    fuzz::TempDir root;
    fuzz::ScopedChdir inside(root.path());
    const std::string archive = zip ? "x.pk3" : "x.pak";
    fuzz::WriteFile(archive, file);
    const std::string arg = archive + ":" + entry;

    MapSource source;
    std::string error;
    if (!source.Open(arg, &error)) {
        fuzz::Check(!error.empty() && (source.shown == arg || source.shown == archive),
                    "MapSource::Open: a refusal without a reason or a name");
        return 0;
    }
    fuzz::Check(!entry.empty() && source.archive && source.archivepath == archive,
                "MapSource::Open: not an entry of the archive");
    unsigned found = 0;
    fuzz::Check(FindEntry(*source.archive, entry, &found, &error) && found == source.entry &&
                    source.length == source.archive->Size(found),
                "MapSource::Open: not the entry the finder gives");
    for (unsigned i = 0; i < source.header.lumpcount; ++i) {
        const BSPDirectory lump = source.header.lumps[i];
        fuzz::Check(std::uint64_t{lump.offset} + lump.size <= source.length,
                    "MapSource::Open: a lump past the end of the entry");
        std::string bytes, direct;
        if (lump.size > (1u << 20)) continue;
        const bool read = source.Read(lump.offset, lump.size, &bytes, &error);
        const bool checked = source.archive->Read(found, lump.offset, lump.size, &direct, &error);
        // Data stored as they are are read straight from the file, without
        // the zip's CRC check; what both read must agree.
        fuzz::Check((source.file ? !checked || read : read == checked) &&
                        (!read || !checked || bytes == direct),
                    "MapSource::Read: not the entry's bytes");
    }

    std::string text, who;
    const unsigned e = source.header.form->entities;
    const BSPDirectory lump = source.header.lumps[e];
    if (lump.size > (1u << 20) || source.header.unpacked[e] != 0) return 0;
    std::string raw;
    if (!source.Read(lump.offset, lump.size, &raw, &error)) return 0;
    fuzz::Check(ReadMapEntities(arg, &text, &who, &error), "ReadMapEntities: a map that opened");
    raw.erase(raw.find_last_not_of('\0') + 1);
    fuzz::Check(text == raw, "ReadMapEntities: not the entities lump less its final NULs");
    return 0;
}
