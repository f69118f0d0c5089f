// list, extract and create: the PACK tools of the extractor library behind
// checks that keep a damaged archive or a hostile name from doing harm.
#include "archives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "dirsearch.h"
#include "filebytes.h"
#include "indexfile.h"
#include "osfiles.h"
#include "pack.h"
#include "pakbsp.h"
#include "safepath.h"

namespace {

constexpr std::size_t NameField = sizeof(PACKDirectory::name);
const char* const IndexName = "Index.txt";

// The path of `name` under `dir` as this system takes it.
std::string Under(const std::string& dir, const std::string& name) {
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

}  // namespace

int RunList(const std::string& path) {
    PackArchive archive;
    std::string error;
    if (!archive.Open(path, &error)) return Complain(path, error);
    DumpPACKDirectory(stdout, archive.Directory(), archive.Count());
    return 0;
}

int RunExtract(const std::string& path, const std::string& dir,
               const std::vector<std::string>& entries) {
    PackArchive archive;
    std::string error;
    if (!archive.Open(path, &error)) return Complain(path, error);
    int status = 0;

    // The entries named, each once, in directory order.
    SelPtr selection = nullptr;
    for (const std::string& name : entries) {
        const unsigned i = archive.Find(name);
        if (i == archive.Count())
            status = Complain(path, "no entry " + QuotedName(name));
        else if (!IsSelected(selection, static_cast<std::int16_t>(i)))
            SelectObject(&selection, static_cast<std::int16_t>(i));
    }
    const bool all = entries.empty();
    if (!all && !selection) return status;

    const std::string folder = dir.empty() ? "." : dir;
    const PathKind kind = StatPath(folder.c_str()).kind;
    if (kind != PathKind::None && kind != PathKind::Folder) {
        ForgetSelection(&selection);
        return Complain(folder, "not a folder");
    }
    if (std::string why = RefusedTarget(folder, IndexName); !why.empty()) {
        ForgetSelection(&selection);
        return Complain(folder, why + "; nothing extracted");
    }

    // Each name is judged before anything is written; two entries may not
    // need one path both as a file and as a folder, nor write one file twice.
    auto* chosen = static_cast<PACKDirectory*>(
        QMalloc(std::max(1u, archive.Count()) * PACKDirEntrySize));
    unsigned count = 0;
    std::set<std::string> files{IndexName}, folders;
    for (unsigned i = 0; i < archive.Count(); ++i) {
        if (!all && !IsSelected(selection, static_cast<std::int16_t>(i))) continue;
        // Judged and written in the '\\' form the extractor's routines use.
        const PACKDirectory& entry = archive.Directory()[i];
        const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
        std::string why = RefusedTarget(folder, name);
        const std::string normal = NormalName(name);
        if (why.empty()) {
            if (files.count(normal))
                why = normal == IndexName ? "the index file's name" : "a second entry of that name";
            else if (folders.count(normal))
                why = "another entry needs it as a folder";
            for (std::size_t s = normal.find('/'); why.empty() && s != std::string::npos;
                 s = normal.find('/', s + 1))
                if (files.count(normal.substr(0, s))) why = "another entry is a file on its path";
        }
        if (!why.empty()) {
            status = Complain(path, QuotedName(name) + ": " + why + "; skipped");
            continue;
        }
        files.insert(normal);
        for (std::size_t s = normal.find('/'); s != std::string::npos; s = normal.find('/', s + 1))
            folders.insert(normal.substr(0, s));
        chosen[count++] = entry;
    }
    ForgetSelection(&selection);

    if (count > 0) {
        errno = 0;
        if (!UnPACKFile(nullptr, archive.File(), 0, chosen, count, count, folder.c_str()))
            status = Complain(folder, "cannot write the entries: " + SystemError(errno));
    }
    QFree(chosen);
    return status;
}

namespace {

struct Source {
    std::string name;  // the entry name, '/' separators
    std::string file;  // where its data is read
    std::string shown; // the file as the user named it
};

// Copies a whole file that must still be `size` bytes long.
bool CopyWhole(const Source& src, std::uint64_t size, FILE* to, std::string* who,
               std::string* error) {
    *who = src.shown;
    FILE* in = OpenFile(src.file.c_str(), "rb");
    if (!in) {
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    std::uint64_t length = 0;
    int why = 0;
    const bool same = StreamLength(in, &length, &why) && length == size;
    const bool ok = same && SeekTo(in, 0) && CopyBytes(to, in, static_cast<unsigned long>(size));
    std::fclose(in);
    if (!ok) *error = same ? "cannot copy its data" : "changed while the archive was written";
    return ok;
}

int Create(const std::string& out, const std::vector<Source>& sources) {
    std::set<std::string> seen;
    std::vector<NewEntry> entries;
    for (const Source& src : sources) {
        if (src.name.size() > NameField - 1)
            return Complain(src.shown, "entry name " + QuotedName(src.name) + " is longer than " +
                                           std::to_string(NameField - 1) + " bytes");
        // The games find entries by name alone, and FindPACKEntry ignores case.
        if (!seen.insert(FoldedName(src.name)).second)
            return Complain(src.shown, "entry name " + QuotedName(src.name) + " given twice");
        const PathInfo info = StatPath(src.file.c_str());
        if (info.kind == PathKind::None)
            return Complain(src.shown, "cannot open: " + SystemError(info.error));
        if (info.kind != PathKind::File) return Complain(src.shown, "not a plain file");
        const std::uint64_t size = info.size;
        entries.push_back({src.name, size, [src, size](FILE* to, std::string* who, std::string* error) {
                               return CopyWhole(src, size, to, who, error);
                           }});
    }
    std::string who, error;
    if (!WritePACK(out, entries, &who, &error)) return Complain(who, error);
    return 0;
}

// An entry name as the games expect it: '/' separators, under the archive's
// root. "" with `why` set when the name cannot be one.
std::string StoredName(const std::string& name, std::string* why) {
    std::string stored = name;
    for (char& c : stored)
        if (c == '\\') c = '/';
    if (stored.empty() || stored[0] == '/') {
        *why = "an entry name must be a relative path";
        return "";
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = stored.find('/', start);
        if (stored.compare(start, end == std::string::npos ? end : end - start, "..") == 0 &&
            (end == std::string::npos ? stored.size() - start : end - start) == 2) {
            *why = "an entry name may not hold \"..\"";
            return "";
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return stored;
}

}  // namespace

int RunCreateFromFiles(const std::string& out, const std::string& dir,
                       const std::vector<std::string>& files) {
    std::vector<Source> sources;
    for (const std::string& f : files) {
        std::string why;
        std::string name = StoredName(f, &why);
        if (name.empty()) return Complain(f, why);
        sources.push_back({name, Under(dir, f), dir.empty() ? f : dir + "/" + f});
    }
    return Create(out, sources);
}

int RunCreateFromIndex(const std::string& out, const std::string& index) {
    std::string text, error;
    if (!ReadWholeFile(index, &text, &error)) return Complain(index, error);

    std::vector<IndexEntry> listed;
    if (!ParseIndex(text, &listed, &error)) return Complain(index, error);
    // Entries are read beside the index, which is where extract puts them.
    const std::string folder = fnsplit(index.c_str()).dir;
    std::vector<Source> sources;
    for (const IndexEntry& e : listed) {
        std::string why;
        std::string name = StoredName(e.name, &why);
        std::string file = StoredName(e.file, &why);
        if (name.empty() || file.empty())
            return Complain(index, "line " + std::to_string(e.line) + ": " + why);
        sources.push_back({name, folder + file, folder + file});
    }
    return Create(out, sources);
}
