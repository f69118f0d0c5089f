#include "archive.h"

#include "pack.h"
#include "ziparchive.h"

namespace {

// The archive kinds by the extension of their file's name.
struct ArchiveExtension {
    const char* extension;  // lower case, with its dot
    ArchiveKind kind;
};
constexpr ArchiveExtension ArchiveExtensions[] = {
    {".pak", ArchiveKind::PACK},  // Quake, Quake 2 and the engines built on them
    {".pk3", ArchiveKind::Zip},   // Quake 3 and the games built on it
    {".pkz", ArchiveKind::Zip},   // Q2PRO
    {".dpk", ArchiveKind::Zip},   // DarkPlaces
    {".zip", ArchiveKind::Zip},   // any zip
};

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `extension` at `at`, letters of either case.
bool ExtensionAt(std::string_view text, std::size_t at, std::string_view extension) {
    if (at + extension.size() > text.size()) return false;
    for (std::size_t k = 0; k < extension.size(); ++k)
        if (Fold(text[at + k]) != extension[k]) return false;
    return true;
}

}  // namespace

ArchiveKind ArchiveKindOfName(std::string_view name) {
    for (const ArchiveExtension& e : ArchiveExtensions) {
        const std::string_view ext = e.extension;
        if (name.size() >= ext.size() && ExtensionAt(name, name.size() - ext.size(), ext))
            return e.kind;
    }
    return ArchiveKind::None;
}

std::size_t ArchivePartLength(std::string_view arg) {
    for (std::size_t i = 0; i < arg.size(); ++i) {
        for (const ArchiveExtension& e : ArchiveExtensions) {
            const std::string_view ext = e.extension;
            // The colon, and at least one byte of entry name behind it.
            if (i + ext.size() + 1 < arg.size() && arg[i + ext.size()] == ':' &&
                ExtensionAt(arg, i, ext))
                return i + ext.size();
        }
    }
    return 0;
}

std::unique_ptr<Archive> OpenArchive(const std::string& path, ArchiveKind kind,
                                     std::string* error) {
    switch (kind) {
    case ArchiveKind::PACK: {
        auto pack = std::make_unique<PackArchive>();
        if (!pack->Open(path, error)) return nullptr;
        return pack;
    }
    case ArchiveKind::Zip: {
        auto zip = std::make_unique<ZipArchive>();
        if (!zip->Open(path, error)) return nullptr;
        return zip;
    }
    case ArchiveKind::None:
        break;
    }
    *error = "not an archive";
    return nullptr;
}

namespace {

// A name as FindEntry compares it: folded, '\' as '/'.
std::string Comparable(std::string_view name) {
    std::string c = FoldedName(name);
    for (char& ch : c)
        if (ch == '\\') ch = '/';
    return c;
}

}  // namespace

bool FindEntry(const Archive& archive, std::string_view name, unsigned* index, std::string* error) {
    const std::string sought = Comparable(name);
    const bool whole = sought.find('/') != std::string::npos;
    std::vector<unsigned> found;
    for (unsigned i = 0; i < archive.Count(); ++i)
        if (Comparable(archive.Name(i)) == sought) found.push_back(i);
    if (found.empty() && !whole) {
        for (unsigned i = 0; i < archive.Count(); ++i) {
            const std::string entry = Comparable(archive.Name(i));
            const std::size_t cut = entry.rfind('/');
            if ((cut == std::string::npos ? entry : entry.substr(cut + 1)) == sought)
                found.push_back(i);
        }
    }
    if (found.size() == 1) {
        *index = found[0];
        return true;
    }
    if (found.empty()) {
        *error = "no entry " + QuotedName(name);
        return false;
    }
    *error = QuotedName(name) + " names " + std::to_string(found.size()) + " entries:";
    for (unsigned i : found) *error += " " + QuotedName(archive.ShownName(i));
    *error += "; give the whole name of one";
    return false;
}

std::size_t MaxEntryName(ArchiveKind kind) {
    // A PACK's name field is 56 bytes, which a name may fill without a NUL;
    // a zip's name length is a 16-bit number.
    return kind == ArchiveKind::Zip ? 65535 : PACKNameField;
}

bool WriteArchive(const std::string& out, ArchiveKind kind, const std::vector<NewEntry>& entries,
                  std::string* who, std::string* error) {
    if (kind == ArchiveKind::Zip) return WriteZip(out, entries, who, error);
    return WritePACK(out, entries, who, error);
}

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = Fold(c);
    return folded;
}

std::string QuotedName(std::string_view name) {
    std::string quoted(name);
    for (char& c : quoted)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "\"" + quoted + "\"";
}
