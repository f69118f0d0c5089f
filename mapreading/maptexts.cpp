#include "maptexts.h"

#include <iostream>

#include "filebytes.h"
#include "mapforms.h"
#include "osfiles.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWith(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (std::size_t k = 0; k < ext.size(); ++k)
        if (Lower(name[name.size() - ext.size() + k]) != ext[k]) return false;
    return true;
}

bool IsMapName(std::string_view name) { return EndsWith(name, ".bsp"); }

// An entry's name as a progress line or message shows it: a name as stored
// may hold control characters, and each line must stay one line.
std::string Shown(std::string_view name) {
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

// Whether entry `i` begins as a map does. An entry named .bsp that holds
// something else (a text, say) is passed over in silence, as the extractor
// passes it over; a map whose header or lumps are damaged is read, and said
// to be so.
bool HoldsMap(Archive& archive, unsigned i) {
    std::string head, error;
    const std::uint64_t n = archive.Size(i) < 4 ? archive.Size(i) : 4;
    std::uint64_t at = 0;
    FILE* plain = archive.PlainData(i, &at);
    if (plain ? !ReadRange(plain, at, n, &head, &error) : !archive.Read(i, 0, n, &head, &error))
        return true;  // the reading says what is wrong
    return HasMapMagic(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

}  // namespace

bool IsMapFileName(std::string_view name) {
    for (const char* ext : {".bsp", ".pak", ".pk3", ".pkz", ".dpk", ".zip"})
        if (EndsWith(name, ext)) return true;
    return false;
}

const char* ReadableFileAmong(char* const* begin, char* const* end) {
    for (char* const* arg = begin; arg < end; ++arg) {
        if (IsEntityFileName(*arg)) return *arg;
        if (IsMapFileName(*arg) && KindOfPath(*arg, true) == FileKind::Regular) return *arg;
    }
    return nullptr;
}

// ---- MapTexts ------------------------------------------------------------

MapTexts::MapTexts(const char* program, const char* announce) : prog(program), progress(announce) {}

void MapTexts::Open(const std::string& name) {
    path = name;
    archive.reset();
    next = 0;
    single = IsMapName(name);
    if (single) return;
    const ArchiveKind kind = ArchiveKindOfName(name);
    std::string error = "not an archive of a kind that can be read";
    if (kind != ArchiveKind::None) archive = OpenArchive(name, kind, &error);
    if (!archive) Complain(name, error);
}

bool MapTexts::Next(std::string* shown, std::string_view* view) {
    bool got = false;
    if (single) {
        single = false;
        *shown = path;
        got = Take(*shown,
                   [&](MapSource& source, std::string* error) { return source.Open(path, error); });
    }
    while (!got && archive && next < archive->Count()) {
        const unsigned i = next++;
        const std::string name = archive->Name(i);
        if (!IsMapName(name) || !HoldsMap(*archive, i)) continue;
        *shown = path + ":" + Shown(name);
        got = Take(*shown, [&](MapSource& source, std::string* error) {
            return source.OpenEntry(*archive, i, *shown, error);
        });
    }
    if (got) *view = text;
    return got;
}

bool MapTexts::Take(const std::string& shown,
                    const std::function<bool(MapSource&, std::string*)>& open) {
    // In one piece: standard error writes each << at once.
    if (progress) std::cerr << (progress + shown + '\n');
    MapSource source;
    std::string error;
    if (open(source, &error) && MapEntitiesText(source, &text, &error)) return true;
    Complain(shown, error);
    return false;
}

void MapTexts::Complain(const std::string& who, const std::string& error) {
    // A reason may quote an entry's name as stored, control characters and
    // all; the message must stay one line.
    std::cerr << (std::string(prog) + ": " + who + ": " + Shown(error) + '\n');
    failed = true;
}

// ---- MatchedFiles --------------------------------------------------------

MatchedFiles::MatchedFiles(const char* prog, const char* announce)
    : progress(announce), matched(prog, announce), listed(prog) {}

void MatchedFiles::Read(const EntityFile& file, std::ostream& out,
                        const std::function<void(Reader&, const std::string&)>& read) {
    if (matched.Takes(file.path)) {
        matched.Open(file.path);
        std::string shown;
        std::string_view text;
        while (matched.Next(&shown, &text)) {
            Reader reader(shown.c_str(), text, out);
            read(reader, shown);
        }
        return;
    }
    std::cerr << (progress + file.name + '\n');
    Reader reader(file.name.c_str(), out, &listed);
    read(reader, file.name);
    if (reader.BadFiles()) unread = true;
}
