// list, extract and create: the PACK tools of the extractor library behind
// checks that keep a damaged archive or a hostile name from doing harm.
#include "archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "dirsearch.h"
#include "indexfile.h"
#include "osfiles.h"
#include "pakbsp.h"
#include "replacefile.h"
#include "safepath.h"

namespace {

// The bytes of a directory entry's name field: stored names are read at most this far, NUL or not,
// and a new name may use one byte less.
constexpr std::size_t NameField = sizeof(PACKDirectory::name);
constexpr unsigned long MaxEntries = 65535;
// Extraction's target folder must take a file of this name, so no entry may be extracted under it.
const char* const IndexName = "Index.txt";

// A name from an archive in quotes, its control characters shown as '?'
// so that a message stays one line.
std::string Quoted(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "\"" + s + "\"";
}

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are lowered, so "Maps/E1M1.BSP" and "maps/e1m1.bsp" fold to the same text and
// count as one name.
std::string Folded(std::string s) {
    for (char& c : s) c = Fold(c);
    return s;
}

// The path of `name` under `dir` as this system takes it.
std::string Under(const std::string& dir, const std::string& name) {
    // An empty folder stands for the current one: Under("", "a/b") gives "./a/b" and Under("x",
    // "a/b") gives "x/a/b".
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

// Leaves the position at the end of the file, so callers seek back before reading; a failed seek
// or tell gives 0 with *ok false.
std::uint64_t FileLength(FILE* file, bool* ok) {
    *ok = SeekFile(file, 0, SEEK_END);
    std::int64_t end = *ok ? TellFile(file) : -1;
    *ok = *ok && end >= 0;
    return *ok ? static_cast<std::uint64_t>(end) : 0;
}

}  // namespace

// strnlen stops at the field's end, so a name that fills all NameField bytes without a NUL still
// gives a bounded string.
std::string EntryName(const PACKDirectory& entry) {
    return std::string(entry.name, strnlen(entry.name, NameField));
}

bool CheckPACKHeader(const unsigned char* bytes, std::size_t size, std::uint64_t filelength,
                     std::uint32_t* dirofs, std::uint32_t* dirlen, std::string* error) {
    if (size < 4 || std::memcmp(bytes, "PACK", 4) != 0) {
        *error = "not a PACK archive";
        return false;
    }
    if (size < 12) {
        *error = "PACK header cut short (" + std::to_string(size) + " bytes of 12)";
        return false;
    }
    *dirofs = GetLong(bytes + 4);
    *dirlen = GetLong(bytes + 8);
    // A length shorter than one whole entry counts as an empty directory.
    if (*dirlen / PACKDirEntrySize == 0) {
        *error = "the directory holds no entry";
        return false;
    }
    if (*dirlen / PACKDirEntrySize > MaxEntries) {
        *error = "the directory holds " + std::to_string(*dirlen / PACKDirEntrySize) +
                 " entries, more than the 65535 that can be read";
        return false;
    }
    // Only whole entries count: a length of two and a half entries uses two. The sum is 64-bit, so
    // an offset near the 32-bit limit cannot wrap round and pass.
    const std::uint64_t used = std::uint64_t{*dirlen} / PACKDirEntrySize * PACKDirEntrySize;
    if (std::uint64_t{*dirofs} + used > filelength) {
        *error = "the directory (offset " + std::to_string(*dirofs) + ", size " +
                 std::to_string(*dirlen) + ") runs past the end of the file (" +
                 std::to_string(filelength) + " bytes)";
        return false;
    }
    return true;
}

// Open may fail after the file is opened, so the file is closed here whatever Open reached.
Archive::~Archive() {
    QFree(dir);
    if (file) std::fclose(file);
}

bool Archive::Open(const std::string& path, std::string* error) {
    file = OpenFile(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    bool ok;
    length = FileLength(file, &ok);
    unsigned char header[12];
    // A failed length or seek reads nothing and is reported just below; a file shorter than 12
    // bytes reads short, and CheckPACKHeader refuses it.
    const std::size_t got = ok && SeekTo(file, 0) ? std::fread(header, 1, sizeof header, file) : 0;
    if (!ok || std::ferror(file)) {
        *error = "cannot read: " + SystemError(errno);
        return false;
    }
    std::uint32_t dirofs, dirlen;
    if (!CheckPACKHeader(header, got, length, &dirofs, &dirlen, error)) return false;
    dir = ReadPACKDirectory(file, 0, &dirsize);
    if (!dir) {
        *error = "cannot read the directory";
        return false;
    }
    // Every entry's data must lie inside the file, checked in 64 bits, so later reads of an entry
    // stay within it.
    for (unsigned i = 0; i < dirsize; ++i) {
        if (std::uint64_t{dir[i].offset} + dir[i].size > length) {
            *error = "entry " + std::to_string(i) + " (" + EntryName(dir[i]) + ", offset " +
                     std::to_string(dir[i].offset) + ", size " + std::to_string(dir[i].size) +
                     ") runs past the end of the file (" + std::to_string(length) + " bytes)";
            return false;
        }
    }
    return true;
}

int RunList(const std::string& path) {
    Archive archive;
    std::string error;
    if (!archive.Open(path, &error)) return Complain(path, error);
    DumpPACKDirectory(stdout, archive.dir, archive.dirsize);
    return 0;
}

// With no entry names every entry is extracted. A name that matches no entry is reported and the
// others are still extracted, the returned status keeping the failure.
int RunExtract(const std::string& path, const std::string& dir,
               const std::vector<std::string>& entries) {
    Archive archive;
    std::string error;
    if (!archive.Open(path, &error)) return Complain(path, error);
    int status = 0;

    // The entries named, each once, in directory order.
    SelPtr selection = nullptr;
    for (const std::string& name : entries) {
        // The directory holds its names with '\' separators.
        std::string sought = name;
        ConvertFilePath(sought.data());
        // FindPACKEntry gives dirsize when no entry has the name.
        const unsigned i = FindPACKEntry(archive.dir, archive.dirsize, sought.c_str());
        // An entry named twice is selected only once.
        if (i == archive.dirsize)
            status = Complain(path, "no entry " + Quoted(name));
        else if (!IsSelected(selection, static_cast<std::int16_t>(i)))
            SelectObject(&selection, static_cast<std::int16_t>(i));
    }
    const bool all = entries.empty();
    // Names were given but none matched: nothing is written, and the status already holds the
    // failure.
    if (!all && !selection) return status;

    const std::string folder = dir.empty() ? "." : dir;
    // A folder that does not exist yet is accepted; anything else that is not a folder stops
    // extraction before any write.
    if (const FileKind kind = KindOfPath(folder.c_str(), true);
        kind != FileKind::Missing && kind != FileKind::Folder) {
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
        QMalloc(std::max(1u, archive.dirsize) * PACKDirEntrySize));
    unsigned count = 0;
    // files starts with the index name, so an entry of that name is refused; both sets hold names
    // as NormalName gives them.
    std::set<std::string> files{IndexName}, folders;
    for (unsigned i = 0; i < archive.dirsize; ++i) {
        if (!all && !IsSelected(selection, static_cast<std::int16_t>(i))) continue;
        const std::string name = EntryName(archive.dir[i]);
        std::string why = RefusedTarget(folder, name);
        const std::string normal = NormalName(name);
        if (why.empty()) {
            // Entries "a/b" then "a": the first puts "a/b" in files and "a" in folders, so "a" is
            // refused. In the other order "a" is in files, and the prefix loop refuses "a/b".
            if (files.count(normal))
                why = normal == IndexName ? "the index file's name" : "a second entry of that name";
            else if (folders.count(normal))
                why = "another entry needs it as a folder";
            for (std::size_t s = normal.find('/'); why.empty() && s != std::string::npos;
                 s = normal.find('/', s + 1))
                if (files.count(normal.substr(0, s))) why = "another entry is a file on its path";
        }
        // A refused entry is reported and skipped; the others are still extracted, and status
        // keeps Complain's result.
        if (!why.empty()) {
            status = Complain(path, Quoted(name) + ": " + why + "; skipped");
            continue;
        }
        files.insert(normal);
        for (std::size_t s = normal.find('/'); s != std::string::npos; s = normal.find('/', s + 1))
            folders.insert(normal.substr(0, s));
        chosen[count++] = archive.dir[i];
    }
    ForgetSelection(&selection);

    if (count > 0) {
        // errno is cleared so that a failure the library reports without setting it shows no stale
        // reason.
        errno = 0;
        if (!UnPACKFile(nullptr, archive.file, 0, chosen, count, count, folder.c_str()))
            status = Complain(folder, "cannot write the entries: " + SystemError(errno));
    }
    QFree(chosen);
    return status;
}

// Builds the archive in a ReplaceFile, which replaces `out` only on Commit. *who names what
// failed: `out`, or whatever an entry's write sets. `release` runs only once everything is
// written, just before the commit.
bool WritePACK(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
               std::string* error, const std::function<void()>& release) {
    ReplaceFile target;
    *who = out;
    if (!target.Open(out.c_str())) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    FILE* pak = target.file();
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    bool ok = WritePACKHeader(pak, &count, &dir, &dirsize);
    if (!ok) *error = "cannot write: " + SystemError(errno);
    for (const NewEntry& e : entries) {
        if (!ok) break;
        // The directory holds 32-bit sizes, so a larger entry is refused rather than cut; a
        // refused AddPACKEntry gives the same message.
        if (e.size > 0xFFFFFFFFul ||
            !AddPACKEntry(pak, &count, &dir, &dirsize, e.name.c_str(),
                          static_cast<unsigned long>(e.size))) {
            *error = "too many entries or too much data for one archive (at " + Quoted(e.name) +
                     ")";
            ok = false;
        } else {
            ok = e.write(pak, who, error);
        }
    }
    // who is set back to `out`, since an entry's write may have pointed it at its source.
    if (ok && WritePACKDirectory(pak, &count, dir, dirsize) == 0) {
        *who = out;
        *error = "cannot write: " + SystemError(errno);
        ok = false;
    }
    QFree(dir);
    if (!ok) return false;  // the temporary file goes with `target`
    if (release) release();
    if (!target.Commit()) {
        *who = out;
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    return true;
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
    bool lengthok;
    const bool same = FileLength(in, &lengthok) == size && lengthok;
    const bool ok = same && SeekTo(in, 0) && CopyBytes(to, in, static_cast<unsigned long>(size));
    std::fclose(in);
    if (!ok) *error = same ? "cannot copy its data" : "changed while the archive was written";
    return ok;
}

// Every name and file is checked before WritePACK starts, so a long, repeated or missing one
// writes nothing; data is read only as each entry's write is called.
int Create(const std::string& out, const std::vector<Source>& sources) {
    std::set<std::string> seen;
    std::vector<NewEntry> entries;
    for (const Source& src : sources) {
        // A name of NameField - 1 bytes is the longest accepted.
        if (src.name.size() > NameField - 1)
            return Complain(src.shown, "entry name " + Quoted(src.name) + " is longer than " +
                                           std::to_string(NameField - 1) + " bytes");
        // The games find entries by name alone, and FindPACKEntry ignores case.
        if (!seen.insert(Folded(src.name)).second)
            return Complain(src.shown, "entry name " + Quoted(src.name) + " given twice");
        std::uint64_t size = 0;
        const FileKind kind = KindOfPath(src.file.c_str(), true, &size);
        if (kind == FileKind::Missing)
            return Complain(src.shown, "cannot open: " + SystemError(errno));
        if (kind != FileKind::Regular) return Complain(src.shown, "not a plain file");
        // The entry holds a copy of src and the size seen now, for CopyWhole to check the file
        // against.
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
    // Only whole components equal to ".." are refused: in "x/../y" the component from 2 to 4 is
    // ".." of length 2 and fails, while "a..b" and "..." pass.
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

// The path as given becomes the entry name, its data is read from dir/path, and messages show
// dir/path, or the path alone when dir is empty.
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
    bool ok = false;
    std::string text;
    if (FILE* f = OpenFile(index.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        ok = !std::ferror(f);
        std::fclose(f);
    }
    if (!ok) return Complain(index, "cannot read: " + SystemError(errno));

    std::vector<IndexEntry> listed;
    std::string error;
    if (!ParseIndex(text, &listed, &error)) return Complain(index, error);
    // Entries are read beside the index, which is where extract puts them.
    const std::string folder = fnsplit(index.c_str()).dir;
    std::vector<Source> sources;
    for (const IndexEntry& e : listed) {
        std::string why;
        std::string name = StoredName(e.name, &why);
        std::string file = StoredName(e.file, &why);
        // Both names are made first, so why holds the last refusal: the file's when both are
        // refused.
        if (name.empty() || file.empty())
            return Complain(index, "line " + std::to_string(e.line) + ": " + why);
        // The entry takes the listed name while its data comes from the listed file beside the
        // index.
        sources.push_back({name, folder + file, folder + file});
    }
    return Create(out, sources);
}
