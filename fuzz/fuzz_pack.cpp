// The PACK directory tools over an arbitrary file: ReadPACKDirectory,
// FindPACKEntry, DumpPACKDirectory and UnPACKFile into a private directory.
//
// Input: the entry number to unpack (two bytes, little-endian; 0xFFFF: the
// entry FindPACKEntry found, which is "every entry" when it found none), a
// flags byte (bit 0: the prefix given relative, with '\' separators; bit 1:
// no report stream), the offset at which the PACK starts in the file, the
// sought name's length and bytes, then the file.
//
// The entries' names come from the file, so the one property that matters
// most is that no name puts a file outside the prefix. The prefix is
// <root>/p/q and the working directory <root>/c; afterwards <root> and
// <root>/p must hold nothing new, <root>/c nothing at all, and under the
// prefix only the index and files named after the entries unpacked.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "extractor.h"
#include "fatal.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kName = 56;

std::uint32_t Le32(std::string_view b, std::uint64_t at) {
    return GetLong(reinterpret_cast<const unsigned char*>(b.data() + at));
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
    std::string f(s);
    for (char& c : f) c = Fold(c);
    return f;
}

// The raw 64-byte entries of the directory, or none where
// ReadPACKDirectory must refuse the file.
bool ModelDirectory(std::string_view file, std::uint64_t offset, std::vector<std::string_view>& entries) {
    entries.clear();
    if (offset > file.size() || file.size() - offset < 12 || file.substr(offset, 4) != "PACK")
        return false;
    const std::uint64_t dirofs = offset + Le32(file, offset + 4);
    const std::uint64_t dirlen = Le32(file, offset + 8);
    const std::uint64_t count = dirlen / 64;
    if (dirlen == 0 || count > 65535) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = dirofs + 64 * i;
        if (at > file.size() || file.size() - at < 64) {
            entries.clear();
            return false;
        }
        entries.push_back(file.substr(at, 64));
    }
    return true;
}

// A name field up to its NUL (all 56 bytes when it has none).
std::string_view FieldText(const char* field) {
    std::string_view s(field, kName);
    return s.substr(0, s.find('\0'));
}

// Whether a name field (or its base name) is `sought`, ignoring case, over
// at most 56 characters: a field that fills all 56 matches every name that
// begins with it.
bool SameName(std::string_view field, std::string_view sought) {
    if (field.size() == kName) return sought.size() >= kName && Folded(sought.substr(0, kName)) == Folded(field);
    return Folded(field) == Folded(sought);
}

unsigned ModelFind(const PACKDirectory* dir, unsigned n, std::string_view sought) {
    for (unsigned i = 0; i < n; ++i)
        if (SameName(FieldText(dir[i].name), sought)) return i;
    if (sought.find_first_of("/\\") != std::string_view::npos) return n;
    for (unsigned i = 0; i < n; ++i) {
        std::string_view name = FieldText(dir[i].name);
        if (SameName(name.substr(name.find_last_of("/\\") + 1), sought)) return i;
    }
    return n;
}

// The file an entry name leads to under the prefix, written with '/', or
// "" for a name the unpacking must refuse: absolute, with a drive, or with
// a ".." component.
std::string UnderPrefix(std::string_view name) {
    if (name.empty()) return ".";  // the prefix itself, which never opens as a file
    if (name[0] == '\\') return "";
    if (name.size() > 1 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return "";
    std::string path;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find('\\', start);
        std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return "";
        if (!part.empty() && part != ".") path += (path.empty() ? "" : "/") + std::string(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return path.empty() ? "." : path;
}

FILE* Sink() {
    static FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) fuzz::Fail("cannot open /dev/null");
    return sink;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

void CheckUnpack(const fuzz::TempDir& root, std::string_view file, std::uint64_t offset,
                 const PACKDirectory* dir, unsigned n, unsigned entrynum, Bool result) {
    fuzz::Check(Sorted(fuzz::ListDir(root.path())) == std::vector<std::string>{"c", "p"} &&
                    fuzz::ListDir(root / "p") == std::vector<std::string>{"q"} &&
                    fuzz::ListDir(root / "c").empty(),
                "UnPACKFile: wrote outside its prefix");

    const unsigned first = entrynum < n ? entrynum : 0;
    const unsigned last = entrynum < n ? entrynum + 1 : n;
    std::set<std::string> allowed{"Index.txt"};
    std::map<std::string, std::string> want;  // path -> bytes, the last entry of a path winning
    bool canwork = true;
    for (unsigned i = first; i < last; ++i) {
        const std::string path = UnderPrefix(FieldText(dir[i].name));
        const std::uint64_t start = offset + dir[i].offset;
        if (path.empty()) {
            canwork = false;
            continue;
        }
        // The file is made before its data is copied, and stays when the
        // copy fails.
        allowed.insert(path);
        // An empty entry has nothing to copy, wherever its offset points.
        if (dir[i].size > 0 && (start > file.size() || dir[i].size > file.size() - start)) {
            canwork = false;
            continue;
        }
        want[path] = dir[i].size ? std::string(file.substr(start, dir[i].size)) : "";
    }
    fuzz::Check(canwork || result == 0, "UnPACKFile: success with a refused name or missing data");

    // Under the prefix, only the index and the entries' own files.
    const std::string prefix = root / "p/q";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(prefix, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory()) continue;
        const std::string rel = it->path().lexically_relative(prefix).string();
        fuzz::Check(allowed.count(rel) == 1, "UnPACKFile: a file not named after an entry");
    }
    fuzz::Check(!ec, "cannot walk the prefix");
    if (!result) return;

    std::string bytes;
    for (const auto& [path, data] : want) {
        if (path == "Index.txt") continue;
        fuzz::Check(fuzz::ReadFile(prefix + "/" + path, bytes) && bytes == data,
                    "UnPACKFile: an entry's file does not hold its data");
    }
    if (want.count("Index.txt")) return;
    std::string index = "BEGIN PACK\n";
    for (unsigned i = first; i < last; ++i) {
        const std::string name(FieldText(dir[i].name));
        index += "+ " + name + " = " + name + "\n";
    }
    index += "END PACK\n";
    fuzz::Check(fuzz::ReadFile(prefix + "/Index.txt", bytes) && bytes == index,
                "UnPACKFile: the index");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::CatchFatalEnds();
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const unsigned wanted = in.Word();
    const std::uint8_t flags = in.Byte();
    const std::uint64_t offset = in.Byte();
    const fuzz::ExactText sought(in.Take(in.Byte()));
    const std::string_view file = in.Rest();

    fuzz::TempDir root;
    fs::create_directories(root / "p/q");
    fs::create_directories(root / "c");
    fuzz::File pack(fuzz::MemoryFile(file));

    std::vector<std::string_view> raw;
    const bool valid = ModelDirectory(file, offset, raw);
    unsigned n = 7;
    PACKDirectory* dir = ReadPACKDirectory(pack.get(), offset, &n);
    std::unique_ptr<PACKDirectory, void (*)(PACKDirectory*)> owned(dir, [](PACKDirectory* d) { QFree(d); });
    fuzz::Check((dir != nullptr) == valid && n == raw.size(), "ReadPACKDirectory: directory found");
    if (!dir) return 0;
    for (unsigned i = 0; i < n; ++i) {
        // Separators in the name become '\'; the padding after it stays.
        std::string name(raw[i].substr(0, kName));
        for (std::size_t k = 0; k < kName && name[k] != '\0'; ++k)
            if (name[k] == '/') name[k] = '\\';
        fuzz::Check(name == std::string_view(dir[i].name, kName) &&
                        dir[i].offset == Le32(raw[i], 56) && dir[i].size == Le32(raw[i], 60),
                    "ReadPACKDirectory: an entry differs from the file");
    }

    const unsigned found = FindPACKEntry(dir, n, sought.c_str());
    fuzz::Check(found == ModelFind(dir, n, std::string_view(sought.c_str(), sought.length())),
                "FindPACKEntry: the entry found");
    DumpPACKDirectory(Sink(), dir, n);

    const unsigned entrynum = wanted == 0xFFFF ? found : wanted;
    const char* prefix = (flags & 1) ? "..\\p\\q" : nullptr;
    const std::string absprefix = root / "p/q";
    Bool result;
    {
        fuzz::ScopedChdir inside(root / "c");
        result = UnPACKFile((flags & 2) ? nullptr : Sink(), pack.get(), offset, dir, n, entrynum,
                            prefix ? prefix : absprefix.c_str());
    }
    CheckUnpack(root, file, offset, dir, n, entrynum, result);
    return 0;
}
