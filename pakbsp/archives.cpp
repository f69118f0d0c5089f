// list, extract and create, on PACK and zip archives alike, behind checks
// that keep a damaged archive or a hostile name from doing harm.
#include "archives.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <set>

#include "archive.h"
#include "dirsearch.h"
#include "filebytes.h"
#include "indexfile.h"
#include "osfiles.h"
#include "pack.h"
#include "pakbsp.h"
#include "safepath.h"
#include "unpack.h"

namespace {

const char* const IndexName = "Index.txt";

// The kind of the archive `path` names; a name of no known kind is read as
// a PACK, as it always was.
ArchiveKind KindOf(const std::string& path) {
    const ArchiveKind kind = ArchiveKindOfName(path);
    return kind == ArchiveKind::None ? ArchiveKind::PACK : kind;
}

std::string MethodName(unsigned method) {
    if (method == 0) return "stored";
    if (method == 8) return "deflated";
    return "method " + std::to_string(method);
}

// A zip's directory: a PACK's table shows offsets, which libzip does not
// give, and a zip's entries have two sizes.
void ListZip(Archive& archive) {
    std::printf("%3s  %10s  %10s  %-8s  %s\n", "num", "size", "stored", "method", "file name");
    std::uint64_t size = 0, stored = 0;
    for (unsigned i = 0; i < archive.Count(); ++i) {
        std::printf("%3u  %10" PRIu64 "  %10" PRIu64 "  %-8s  %s\n", i, archive.Size(i),
                    archive.StoredSize(i), MethodName(archive.Method(i)).c_str(),
                    archive.ShownName(i).c_str());
        size += archive.Size(i);
        stored += archive.StoredSize(i);
    }
    std::printf("\nTotal size for %3u entries:  %10" PRIu64 " bytes.\n", archive.Count(), size);
    std::printf("Stored in:                   %10" PRIu64 " bytes.\n", stored);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An entry that only makes a folder: a zip's "maps/".
bool IsFolderEntry(const Archive& archive, unsigned i) {
    const std::string name = archive.Name(i);
    return !name.empty() && IsSeparator(name.back()) && archive.Size(i) == 0;
}

}  // namespace

int RunList(const std::string& path) {
    std::string error;
    std::unique_ptr<Archive> archive = OpenArchive(path, KindOf(path), &error);
    if (!archive) return Complain(path, error);
    if (archive->Kind() == ArchiveKind::PACK)
        DumpPACKDirectory(stdout, static_cast<PackArchive&>(*archive).Directory(),
                          archive->Count());
    else
        ListZip(*archive);
    return 0;
}

int RunExtract(const std::string& path, const std::string& dir,
               const std::vector<std::string>& entries, bool keepold) {
    std::string error;
    std::unique_ptr<Archive> archive = OpenArchive(path, KindOf(path), &error);
    if (!archive) return Complain(path, error);
    int status = 0;

    // The entries named, each once, in directory order.
    std::vector<bool> chosen(archive->Count(), entries.empty());
    bool any = entries.empty();
    for (const std::string& name : entries) {
        unsigned i = 0;
        if (!FindEntry(*archive, name, &i, &error)) {
            status = Complain(path, error);
            continue;
        }
        chosen[i] = any = true;
    }
    if (!any) return status;

    Unpacker unpacker(path, dir, IndexKind::Archive, keepold);
    if (!unpacker.Begin()) return 1;

    // Each name is judged before anything is written; two entries may not
    // need one path both as a file and as a folder, nor write one file twice.
    const std::string folder = dir.empty() ? "." : dir;
    std::vector<unsigned> writing;
    std::set<std::string> files{IndexName}, folders;
    for (unsigned i = 0; i < archive->Count(); ++i) {
        if (!chosen[i]) continue;
        const std::string name = archive->ShownName(i);
        const bool isfolder = IsFolderEntry(*archive, i);
        std::string why = RefusedTarget(folder, name, isfolder);
        const std::string normal = NormalName(name);
        if (why.empty()) {
            if (files.count(normal))
                why = normal == IndexName ? "the index file's name" : "a second entry of that name";
            else if (!isfolder && folders.count(normal))
                why = "another entry needs it as a folder";
            for (std::size_t s = normal.find('/'); why.empty() && s != std::string::npos;
                 s = normal.find('/', s + 1))
                if (files.count(normal.substr(0, s))) why = "another entry is a file on its path";
        }
        if (!why.empty()) {
            status = Complain(path, QuotedName(name) + ": " + why + "; skipped");
            continue;
        }
        if (isfolder)
            folders.insert(normal);
        else
            files.insert(normal);
        for (std::size_t s = normal.find('/'); s != std::string::npos; s = normal.find('/', s + 1))
            folders.insert(normal.substr(0, s));
        writing.push_back(i);
    }

    for (unsigned i : writing) {
        const std::string name = archive->ShownName(i);
        if (IsFolderEntry(*archive, i)) {
            unpacker.MakeFolder(name, name);
            continue;
        }
        unpacker.WriteFile(
            name, name, archive->Size(i),
            [&](std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* why) {
                return archive->Read(i, at, size, bytes, why);
            });
    }
    return std::max(status, unpacker.Finish());
}

namespace {

// An entry name as the games expect it: the path's components joined with
// '/', without "." components or doubled separators, under the archive's
// root. "" with `why` set when the name cannot be one; "" and no `why` for
// a path that names the folder itself (".").
std::string StoredName(const std::string& name, std::string* why) {
    why->clear();
    if (!name.empty() && IsSeparator(name[0])) {
        *why = "an entry name must be a relative path";
        return "";
    }
    std::string stored;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
        if (part == "..") {
            *why = "an entry name may not hold \"..\"";
            return "";
        }
        if (!part.empty() && part != ".") stored += (stored.empty() ? "" : "/") + part;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return stored;
}

// Gathers the entries of a new archive: files, and the files under folders
// in ascending byte order of their names, folder by folder, as tar and
// zip -r take them.
class Gatherer {
public:
    Gatherer(const std::string& archive, ArchiveKind archivekind)
        : out(archive), kind(archivekind) {}

    // Adds the file or folder `file` (`shown` in messages) under the entry
    // name `name` ("" for the folder that is the root). False, after a
    // message, when it cannot be stored.
    bool Add(const std::string& name, const std::string& file, const std::string& shown) {
        const PathInfo info = StatPath(file.c_str());
        if (info.kind == PathKind::None)
            return Fail(shown, "cannot open: " + SystemError(info.error));
        if (SameFile(file.c_str(), out.c_str()))
            return Fail(shown, "is the archive being written, which cannot hold itself");
        if (info.kind == PathKind::Folder) return AddFolder(name, file, shown);
        if (info.kind != PathKind::File) return Fail(shown, "not a plain file");
        if (name.empty()) return Fail(shown, "an entry needs a name");
        if (name.size() > MaxEntryName(kind))
            return Fail(shown, "entry name " + QuotedName(name) + " is longer than " +
                                   std::to_string(MaxEntryName(kind)) + " bytes");
        // The games find entries by name alone, and they ignore case.
        if (!seen.insert(FoldedName(name)).second)
            return Fail(shown, "entry name " + QuotedName(name) + " given twice");
        entries.push_back({name, file, shown, info.size, info.mtime});
        return true;
    }

    std::vector<NewEntry> entries;
    std::string who, error;

private:
    bool Fail(const std::string& w, const std::string& e) {
        who = w;
        error = e;
        return false;
    }

    bool AddFolder(const std::string& name, const std::string& file, const std::string& shown) {
        std::vector<std::string> names;
        int why = 0;
        if (!ListFolder(file.c_str(), &names, &why))
            return Fail(shown, "cannot read: " + SystemError(why));
        for (const std::string& n : names) {
            const std::string path = file + "/" + n;
            const std::string child = shown + "/" + n;
            // Following a link to a folder could lead back up the tree.
            if (LinkInfo(path.c_str()).kind == PathKind::Link &&
                StatPath(path.c_str()).kind == PathKind::Folder)
                return Fail(child, "a symbolic link to a folder, which is not followed");
            if (!Add(name.empty() ? n : name + "/" + n, path, child)) return false;
        }
        return true;
    }

    const std::string& out;
    ArchiveKind kind;
    std::set<std::string> seen;
};

int Create(const std::string& out, Gatherer& gathered) {
    if (gathered.entries.empty()) return Complain(out, "no file to store");
    std::string who, error;
    if (!WriteArchive(out, KindOf(out), gathered.entries, &who, &error))
        return Complain(who, error);
    return 0;
}

}  // namespace

int RunCreateFromFiles(const std::string& out, const std::string& dir,
                       const std::vector<std::string>& files) {
    Gatherer gather(out, KindOf(out));
    for (const std::string& f : files) {
        // "" is no name for the folder itself; "." is.
        if (f.empty()) return Complain(out, "an empty file name");
        std::string why;
        const std::string name = StoredName(f, &why);
        if (!why.empty()) return Complain(f, why);
        // The folder itself ("."): its files are shown under the folder's name.
        const std::string shown =
            name.empty() ? (dir.empty() ? "." : dir) : (dir.empty() ? f : dir + "/" + f);
        if (!gather.Add(name, (dir.empty() ? std::string(".") : dir) + "/" + f, shown))
            return Complain(gather.who, gather.error);
    }
    return Create(out, gather);
}

int RunCreateFromIndex(const std::string& out, const std::string& index) {
    std::string text, error;
    if (!ReadWholeFile(index, &text, &error)) return Complain(index, error);

    std::vector<IndexEntry> listed;
    if (!ParseIndex(text, &listed, &error)) return Complain(index, error);
    // Entries are read beside the index, which is where extract puts them.
    const std::string folder = fnsplit(index.c_str()).dir;
    Gatherer gather(out, KindOf(out));
    for (const IndexEntry& e : listed) {
        std::string why;
        const std::string name = StoredName(e.name, &why);
        const std::string file = why.empty() ? StoredName(e.file, &why) : "";
        if (!why.empty()) return Complain(index, "line " + std::to_string(e.line) + ": " + why);
        if (name.empty() || file.empty())
            return Complain(index,
                            "line " + std::to_string(e.line) + ": a name without a file name");
        if (!gather.Add(name, folder + file, folder + file))
            return Complain(gather.who, gather.error);
    }
    return Create(out, gather);
}
