#include "archive.h"

#include "pack.h"

namespace {

// The archive kinds by the extension of their file's name.
struct ArchiveExtension {
    const char* extension;  // lower case, with its dot
    ArchiveKind kind;
};
constexpr ArchiveExtension ArchiveExtensions[] = {
    {".pak", ArchiveKind::PACK},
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
    case ArchiveKind::None:
        break;
    }
    *error = "not an archive";
    return nullptr;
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
