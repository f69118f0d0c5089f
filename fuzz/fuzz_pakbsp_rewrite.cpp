// The rewrite of a PACK with one entry's data replaced, as entities
// --replace writes an archive.
//
// Input: a flags byte (bit 0: the new data are the old ones), the entry's
// number (one byte, taken modulo the entries), the new data's length (two
// bytes, little-endian) and bytes, then the archive.
//
// Properties: the new archive has the old header and the same entries; the
// directory entry of every other entry is the same 64 bytes, and its data
// the same bytes; the entry holds the new data, at its old offset when
// they fit there, else at the old end of the file; the file keeps its
// length unless the data went to its end; the old data back give the same
// file, byte for byte.
#include <cstdint>
#include <string>

#include "archive.h"
#include "extractor.h"
#include "harness.h"

namespace {

std::uint32_t Le32(std::string_view b, std::uint64_t at) {
    return GetLong(reinterpret_cast<const unsigned char*>(b.data() + at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t flags = in.Byte();
    const std::uint8_t which = in.Byte();
    const std::string newdata(in.Take(in.Word()));
    const std::string_view file = in.Rest();

    fuzz::TempDir root;
    const std::string path = root / "x.pak", out = root / "y.pak";
    fuzz::WriteFile(path, file);
    std::string error, who;
    std::unique_ptr<Archive> pak = OpenArchive(path, ArchiveKind::PACK, &error);
    if (!pak) return 0;
    const unsigned entry = which % pak->Count();
    std::string old;
    fuzz::Check(pak->Read(entry, 0, pak->Size(entry), &old, &error),
                "Read: an entry of a sound archive");
    const std::string replacement = (flags & 1) ? old : newdata;
    if (!pak->WriteReplaced(out, entry, replacement, &who, &error)) {
        fuzz::Check(!who.empty() && !error.empty(), "WriteReplaced: a failure without a reason");
        return 0;
    }
    std::string after;
    fuzz::Check(fuzz::ReadFile(out, after), "WriteReplaced: no file written");
    if (replacement == old)
        fuzz::Check(after == file, "WriteReplaced: the same data, another file");

    const std::uint64_t dirofs = Le32(file, 4);
    fuzz::Check(after.size() >= 12 && after.compare(0, 12, file.substr(0, 12)) == 0,
                "WriteReplaced: the header changed");
    const std::uint64_t place = dirofs + 64ull * entry;
    const std::uint32_t newofs = Le32(after, place + 56), newsize = Le32(after, place + 60);
    fuzz::Check(newsize == replacement.size() &&
                    after.compare(place, 56, file.substr(place, 56)) == 0 &&
                    after.compare(newofs, newsize, replacement) == 0,
                "WriteReplaced: the entry does not hold the new data under its name");
    const std::uint32_t oldofs = Le32(file, place + 56);
    fuzz::Check(newofs == oldofs ? after.size() >= file.size()
                                 : newofs == file.size() && after.size() == file.size() + newsize,
                "WriteReplaced: the data neither in their place nor at the end");
    if (newofs == oldofs && std::uint64_t{oldofs} + newsize <= file.size())
        fuzz::Check(after.size() == file.size(), "WriteReplaced: the file's length changed");
    for (unsigned i = 0; i < pak->Count(); ++i) {
        if (i == entry) continue;
        const std::uint64_t at = dirofs + 64ull * i;
        const std::uint32_t offset = Le32(file, at + 56), length = Le32(file, at + 60);
        fuzz::Check(after.compare(at, 64, file.substr(at, 64)) == 0 || at == place,
                    "WriteReplaced: another entry's directory entry changed");
        // Data that share bytes with the entry's data or its offset and size
        // change with them.
        auto meets = [&](std::uint64_t o, std::uint64_t s) {
            return length != 0 && s != 0 && offset < o + s && o < std::uint64_t{offset} + length;
        };
        const bool shared = meets(oldofs, old.size()) || meets(place + 56, 8);
        if (!shared)
            fuzz::Check(after.compare(offset, length, file.substr(offset, length)) == 0,
                        "WriteReplaced: another entry's data changed");
    }
    return 0;
}
