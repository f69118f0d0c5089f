// The detection of map forms over the whole table, and the header checks:
// ReadMapHeader and CheckMapLumps on any bytes.
//
// Input: the map's first bytes (or all of it).
//
// Properties: an accepted header belongs to a row whose magic and version
// the bytes carry, lies whole in the bytes, and has the row's lump count
// with the entities among its lumps; the decision rests on the header alone,
// so the same bytes cut to the header's length read the same; a refusal
// says why; and the lump check passes only lumps that lie whole in the map.
#include <cstdint>
#include <cstring>
#include <string>

#include "harness.h"
#include "mapforms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy bytes(data, size);
    MapHeader header;
    std::string error;
    if (!ReadMapHeader(bytes.data(), bytes.size(), &header, &error)) {
        fuzz::Check(!error.empty(), "ReadMapHeader: a refusal without a reason");
        return 0;
    }
    const MapForm& form = *header.form;
    fuzz::Check(&form >= MapForms && &form < MapForms + MapFormCount, "ReadMapHeader: a form not in the table");
    fuzz::Check(size >= 4, "ReadMapHeader: a form from fewer than four bytes");
    const std::uint32_t version = GetLong(bytes.data() + (form.version == MapVersion::InFirst ? 0 : 4));
    fuzz::Check(form.magic ? std::memcmp(bytes.data(), form.magic, 4) == 0 : true, "ReadMapHeader: the magic");
    fuzz::Check(form.version == MapVersion::None ||
                    (version == header.version && version >= form.minversion && version <= form.maxversion),
                "ReadMapHeader: the version");
    fuzz::Check(header.headerbytes <= size && header.headerbytes <= MapHeaderMaxBytes() &&
                    header.lumpcount == form.lumpcount && header.lumpcount <= MaxMapLumps &&
                    form.entities < form.lumpcount,
                "ReadMapHeader: the header's extent");
    fuzz::Check(MapFormName(header).rfind(form.label, 0) == 0, "MapFormName: the label");

    fuzz::ExactCopy head(data, header.headerbytes);
    MapHeader again;
    fuzz::Check(ReadMapHeader(head.data(), head.size(), &again, &error) && again.form == header.form &&
                    std::memcmp(again.lumps, header.lumps, sizeof header.lumps[0] * header.lumpcount) == 0,
                "ReadMapHeader: bytes behind the header changed the reading");

    if (!CheckMapLumps(header, size, &error)) {
        fuzz::Check(!error.empty(), "CheckMapLumps: a refusal without a reason");
        return 0;
    }
    for (unsigned i = 0; i < header.lumpcount; ++i)
        fuzz::Check(std::uint64_t{header.lumps[i].offset} + header.lumps[i].size <= size,
                    "CheckMapLumps: a lump past the end passed");
    return 0;
}
