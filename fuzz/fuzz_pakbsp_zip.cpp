// Zip archives through the Archive interface: libzip's open and the hand
// reading of a refused archive, the finder of entries, ranged reads, and
// the rewrite with one entry replaced.
//
// Input: a flags byte (bit 0: the new data are the old ones), the sought
// name's length (one byte) and bytes, the new data's length (two bytes,
// little-endian) and bytes, then the archive.
//
// Properties: a refusal has a reason. Every entry answers to its own name
// (or the finder names the entries that share it). A read gives the bytes
// of the entry from where it starts, whether read whole or in two parts.
// A rewrite reads back with the same names, the new data in the entry and
// every other entry's data and sizes as they were; the old data back give
// the same file, byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"
#include "harness.h"
#include "ziparchive.h"

namespace {

// Larger entries are not read whole: a few bytes of deflate may claim
// gigabytes.
constexpr std::uint64_t MaxRead = 1 << 22;

// A name as the finder compares it.
std::string Comparable(const std::string& name) {
    std::string c = FoldedName(name);
    for (char& ch : c)
        if (ch == '\\') ch = '/';
    return c;
}

struct Seen {
    bool read = false;
    std::string data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t flags = in.Byte();
    const std::string sought(in.Take(in.Byte()));
    const std::string newdata(in.Take(in.Word()));
    const std::string_view file = in.Rest();

    fuzz::TempDir root;
    const std::string path = root / "x.pk3", out = root / "y.pk3";
    fuzz::WriteFile(path, file);
    std::string error;
    std::unique_ptr<Archive> zip = OpenArchive(path, ArchiveKind::Zip, &error);
    if (!zip) {
        fuzz::Check(!error.empty(), "OpenArchive: a refusal without a reason");
        return 0;
    }

    std::vector<Seen> seen(zip->Count());
    for (unsigned i = 0; i < zip->Count(); ++i) {
        unsigned found = 0;
        if (FindEntry(*zip, zip->Name(i), &found, &error))
            fuzz::Check(Comparable(zip->Name(found)) == Comparable(zip->Name(i)),
                        "FindEntry: an entry does not answer to its own name");
        else
            fuzz::Check(error.find(" names ") != std::string::npos,
                        "FindEntry: an entry's own name not found");
        if (zip->Size(i) > MaxRead) continue;
        Seen& s = seen[i];
        s.read = zip->Read(i, 0, zip->Size(i), &s.data, &error);
        if (!s.read) {
            fuzz::Check(!error.empty(), "Read: a failure without a reason");
            continue;
        }
        fuzz::Check(s.data.size() == zip->Size(i), "Read: not the size asked for");
        // From the middle on, then from the start again.
        const std::uint64_t half = zip->Size(i) / 2;
        std::string back, front;
        fuzz::Check(zip->Read(i, half, zip->Size(i) - half, &back, &error) &&
                        zip->Read(i, 0, half, &front, &error) && front + back == s.data,
                    "Read: the parts of an entry differ from the whole");
    }

    unsigned entry = 0;
    if (!FindEntry(*zip, sought, &entry, &error) || !seen[entry].read) return 0;
    const std::string replacement = (flags & 1) ? seen[entry].data : newdata;
    std::string who;
    if (!zip->WriteReplaced(out, entry, replacement, &who, &error)) {
        fuzz::Check(!who.empty() && !error.empty(), "WriteReplaced: a failure without a reason");
        return 0;
    }
    std::string before, after;
    fuzz::Check(fuzz::ReadFile(path, before) && before == file,
                "WriteReplaced: the archive changed");
    fuzz::Check(fuzz::ReadFile(out, after), "WriteReplaced: no file written");
    if (replacement == seen[entry].data)
        fuzz::Check(after == before, "WriteReplaced: the same data, another file");

    std::unique_ptr<Archive> again = OpenArchive(out, ArchiveKind::Zip, &error);
    fuzz::Check(again && again->Count() == zip->Count(),
                "WriteReplaced: the new archive does not open");
    for (unsigned i = 0; i < zip->Count(); ++i) {
        fuzz::Check(again->Name(i) == zip->Name(i), "WriteReplaced: a name changed");
        std::string bytes;
        if (i == entry) {
            fuzz::Check(again->Read(i, 0, again->Size(i), &bytes, &error) && bytes == replacement,
                        "WriteReplaced: the entry does not hold the new data");
            continue;
        }
        fuzz::Check(again->Size(i) == zip->Size(i) && again->StoredSize(i) == zip->StoredSize(i) &&
                        again->Method(i) == zip->Method(i),
                    "WriteReplaced: another entry's sizes changed");
        if (seen[i].read)
            fuzz::Check(again->Read(i, 0, again->Size(i), &bytes, &error) && bytes == seen[i].data,
                        "WriteReplaced: another entry's data changed");
    }
    return 0;
}
