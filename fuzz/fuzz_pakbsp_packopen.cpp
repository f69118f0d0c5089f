// The checked PACK open: CheckPACKHeader, the directory and every entry
// held against the file's length, the names as stored and as shown, the
// finder of entries and ranged reads.
//
// Input: the file.
//
// Properties: the archive opens exactly when a model of the checks says it
// must (the magic, a header of 12 bytes, 1 to 65535 entries, the directory
// and every entry's data inside the file, in 64-bit arithmetic). An open
// archive's names are the name fields up to their NUL (all 56 bytes when
// there is none), shown with '\' for '/'; each entry reads as the file's
// bytes at its offset; every entry answers to its own name.
#include <cstdint>
#include <cstring>
#include <string>

#include "archive.h"
#include "harness.h"
#include "pack.h"

namespace {

std::uint32_t Le32(std::string_view b, std::uint64_t at) {
    return GetLong(reinterpret_cast<const unsigned char*>(b.data() + at));
}

// Whether the checks must accept the file.
bool ModelAccepts(std::string_view file) {
    if (file.size() < 12 || file.substr(0, 4) != "PACK") return false;
    const std::uint64_t dirofs = Le32(file, 4), count = Le32(file, 8) / 64;
    if (count == 0 || count > 65535 || dirofs + count * 64 > file.size()) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = dirofs + 64 * i;
        if (std::uint64_t{Le32(file, at + 56)} + Le32(file, at + 60) > file.size()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    const std::string_view file(reinterpret_cast<const char*>(input.data()), input.size());

    // The header check on its own, on the bytes as they come.
    std::uint32_t dirofs = 0, dirlen = 0;
    std::string error;
    const bool header = CheckPACKHeader(input.data(), std::min<std::size_t>(size, 12), size,
                                        &dirofs, &dirlen, &error);
    fuzz::Check(header || !error.empty(), "CheckPACKHeader: a refusal without a reason");

    fuzz::TempDir root;
    const std::string path = root / "x.pak";
    fuzz::WriteFile(path, file);
    std::unique_ptr<Archive> pak = OpenArchive(path, ArchiveKind::PACK, &error);
    fuzz::Check((pak != nullptr) == ModelAccepts(file),
                "OpenArchive: accepted what the checks refuse, or the reverse");
    if (!pak) {
        fuzz::Check(!error.empty(), "OpenArchive: a refusal without a reason");
        return 0;
    }
    fuzz::Check(header && pak->Count() == dirlen / 64, "OpenArchive: not the header's entries");
    for (unsigned i = 0; i < pak->Count(); ++i) {
        const std::uint64_t at = dirofs + 64ull * i;
        std::string_view field = file.substr(at, 56);
        field = field.substr(0, field.find('\0'));
        std::string shown(field);
        for (char& c : shown)
            if (c == '/') c = '\\';
        fuzz::Check(pak->Name(i) == field && pak->ShownName(i) == shown,
                    "Name: not the name field");
        const std::uint32_t offset = Le32(file, at + 56), length = Le32(file, at + 60);
        std::string bytes;
        fuzz::Check(pak->Size(i) == length && pak->Read(i, 0, length, &bytes, &error) &&
                        bytes == file.substr(offset, length),
                    "Read: not the entry's bytes");
        fuzz::Check(!pak->Read(i, length, 1, &bytes, &error), "Read: past the end of an entry");
        unsigned found = 0;
        if (FindEntry(*pak, pak->Name(i), &found, &error))
            fuzz::Check(FoldedName(pak->ShownName(found)) == FoldedName(shown),
                        "FindEntry: an entry does not answer to its own name");
        else
            fuzz::Check(error.find(" names ") != std::string::npos,
                        "FindEntry: an entry's own name not found");
    }
    return 0;
}
