/*
 * Extracts files from an archive or map into a folder the user chose, and keeps the folder's
 * Index.txt in step with them. A run calls Begin once, then WriteFile or MakeFolder for each
 * entry, then Finish. Begin checks the folder, reads any index already there and makes the folder.
 * Finish writes the index only when entries were added, and returns the exit status. A failure
 * after Begin is reported and sets the status to 1, but later entries are still tried; WriteLumps
 * drives this sequence for a map's lumps.
 */
#include "unpack.h"

#include <algorithm>
#include <cerrno>

#include "archive.h"
#include "filebytes.h"
#include "mapsource.h"
#include "osfiles.h"
#include "pakbsp.h"
#include "replacefile.h"
#include "safepath.h"

namespace {

// The index lives directly under the folder under this name; Begin reads it and Finish rewrites it
// whole.
const char* const IndexName = "Index.txt";
// Data go from the archive or map to the file in pieces of this size.
constexpr std::uint64_t Piece = 65536;

// The key under which an index lists a name: create --index refuses two
// names that differ in case only, and '/' and '\' are one separator.
std::string IndexKey(const std::string& name) { return FoldedName(NormalName(name)); }

}  // namespace

// The loop stops at one character, so "/" stays "/" instead of becoming "", which would mean the
// current folder.
Unpacker::Unpacker(const std::string& from, const std::string& folder, IndexKind indexkind,
                   bool keep)
    : source(from), dir(folder), kind(indexkind), keepold(keep) {
    // "out/" names files "out/a.txt" in messages, not "out//a.txt".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
}

// An empty dir means the current folder, so names come back bare: with "" a name "a.txt" stays
// "a.txt", with "out" it becomes "out/a.txt". The result is also the path that files are opened
// at, not only what messages show.
std::string Unpacker::Shown(const std::string& name) const {
    return dir.empty() ? name : dir + "/" + name;
}

bool Unpacker::Begin() {
    // An empty dir is examined as ".".
    const std::string folder = dir.empty() ? "." : dir;
    const PathKind folderkind = StatPath(folder.c_str()).kind;
    // A missing folder is accepted here; the MakeFolders call at the end creates it.
    if (folderkind != PathKind::None && folderkind != PathKind::Folder) {
        Complain(folder, "not a folder");
        return false;
    }
    // The index name is judged like any other target before it is read or later written.
    if (std::string why = RefusedTarget(folder, IndexName); !why.empty()) {
        Complain(folder, why + "; nothing written");
        return false;
    }
    // An index that is there already is added to, never lost: one that
    // cannot be read as an index of this kind stops the run before anything
    // is written.
    const std::string indexpath = Shown(IndexName);
    // Only a plain file at that name is read; LinkInfo does not follow links, so a link there is
    // not read as an index.
    if (LinkInfo(indexpath.c_str()).kind == PathKind::File) {
        std::string text, error;
        if (!ReadWholeFile(indexpath, &text, &error) || !ReadIndex(text, kind, &index, &error)) {
            Complain(indexpath, error + "; nothing written");
            return false;
        }
        // Keys of the existing entries are recorded so that List never adds a name the index
        // already holds.
        for (const IndexEntry& e : index) listedkeys.insert(IndexKey(e.name));
    }
    // With an empty relative path, this makes the folder itself and any missing parents.
    return MakeFolders("");
}

// A name whose key is already known is dropped, so a name written twice, or differing only in case
// or separator, keeps its first entry. `added` is set only when an entry really goes in, and that
// decides whether Finish rewrites the index.
void Unpacker::List(const std::string& listed) {
    if (!listedkeys.insert(IndexKey(listed)).second) return;
    index.push_back({listed, listed, 0});
    added = true;
}

bool Unpacker::MakeFolders(const std::string& relative) {
    // The folder as typed may need making too; what lies under it has been
    // judged, so no link is met on the way.
    const std::string whole =
        dir.empty() ? relative : (relative.empty() ? dir : dir + "/" + relative);
    // Walks the path one component at a time: for "out/maps/x" it looks at "out", then "out/maps",
    // then "out/maps/x", making each one that is missing.
    for (std::size_t at = 0; at < whole.size();) {
        std::size_t next = whole.find_first_of("/\\", at);
        if (next == std::string::npos) next = whole.size();
        const std::string path = whole.substr(0, next);
        // An empty component is taken as a folder without a look. For "/tmp", the first step has
        // next == at == 0 and an empty prefix.
        const PathKind found = next > at ? StatPath(path.c_str()).kind : PathKind::Folder;
        if (found != PathKind::Folder && found != PathKind::None) {
            status = Complain(path, "not a folder");
            return false;
        }
        if (found == PathKind::None) {
            int error = 0;
            // EEXIST with a folder now in place is accepted, as when it appeared between the look
            // and the mkdir.
            if (!MakeDirectory(path.c_str(), &error) &&
                !(error == EEXIST && StatPath(path.c_str()).kind == PathKind::Folder)) {
                status = Complain(path, "cannot make the folder: " + SystemError(error));
                return false;
            }
        }
        // Steps past the separator; at the last component next equals the size, so the loop ends.
        at = next + 1;
    }
    return true;
}

void Unpacker::MakeFolder(const std::string& listed, const std::string& name) {
    if (std::string why = RefusedTarget(dir.empty() ? "." : dir, name, true); !why.empty()) {
        status = Complain(source, QuotedName(listed) + ": " + why + "; skipped");
        return;
    }
    // The result is not needed: a failure has already been reported and has set the status.
    MakeFolders(NormalName(name));
}

void Unpacker::WriteFile(const std::string& listed, const std::string& name, std::uint64_t size,
                         const PieceReader& read) {
    const std::string folder = dir.empty() ? "." : dir;
    if (std::string why = RefusedTarget(folder, name); !why.empty()) {
        status = Complain(source, QuotedName(listed) + ": " + why + "; skipped");
        return;
    }
    const std::string normal = NormalName(name);
    const std::string path = Shown(normal);
    // With keepold, anything at the path is kept, a link included since LinkInfo does not follow
    // it. The name is still listed so that the index names it.
    if (keepold && LinkInfo(path.c_str()).kind != PathKind::None) {
        status = Complain(path, "exists already; left as it is");
        List(listed);
        return;
    }
    // Parent folders of the name are made first: "maps/a.bsp" makes "maps", while a bare name
    // makes only the folder itself.
    const std::size_t cut = normal.rfind('/');
    if (!MakeFolders(cut == std::string::npos ? "" : normal.substr(0, cut))) return;

    ReplaceFile target;
    // Every early return below skips both Commit and List, so a failed file never enters the
    // index.
    if (!target.Open(path.c_str(), {.mode = ReplaceFile::NewName})) {
        status = Complain(path, "cannot write: " + SystemError(target.error()));
        return;
    }
    std::string bytes, error;
    // Data go in pieces of at most Piece bytes: a size of 150000 reads 65536, 65536 and 18928
    // bytes. A size of 0 reads nothing and still commits an empty file.
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t n = std::min(size - at, Piece);
        if (!read(at, n, &bytes, &error)) {
            status = Complain(source, error);
            return;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), target.file()) != bytes.size()) {
            status = Complain(path, "cannot write: " + SystemError(errno));
            return;
        }
        at += n;
    }
    if (!target.Commit()) {
        status = Complain(path, "cannot write: " + SystemError(target.error()));
        return;
    }
    // Only a committed file, or one kept through keepold, is listed.
    List(listed);
}

int Unpacker::Finish() {
    // With nothing added, the index on disk is left as it is.
    if (!added) return status;
    const std::string block = IndexBlockName(kind);
    std::string text = "BEGIN " + block + "\n";
    // The old entries come first, then this run's entries in the order they were written, all in
    // one block.
    for (const IndexEntry& e : index) text += "+ " + e.name + " = " + e.file + "\n";
    text += "END " + block + "\n";
    const std::string path = Shown(IndexName);
    ReplaceFile target;
    // The message uses ReplaceFile's error when it has one, else errno from fwrite. The 1 returned
    // here does not change `status`.
    if (!target.Open(path.c_str(), {.mode = ReplaceFile::NewName}) ||
        std::fwrite(text.data(), 1, text.size(), target.file()) != text.size() || !target.Commit())
        return Complain(path,
                        "cannot write: " + SystemError(target.error() ? target.error() : errno));
    return status;
}

int WriteLumps(MapSource* source, const std::string& map, const std::string& dir, unsigned first,
               unsigned last, bool keepold) {
    Unpacker unpacker(map, dir, IndexKind::Lumps, keepold);
    if (!unpacker.Begin()) return 1;
    // Covers lumps first to last - 1; with first >= last nothing is written, and Finish then
    // leaves the index alone.
    for (unsigned i = first; i < last; ++i) {
        char name[32];
        // The lump number gets at least two digits: 3 gives "entry03.lmp", 123 gives
        // "entry123.lmp".
        std::snprintf(name, sizeof name, "entry%02u.lmp", i);
        const BSPDirectory lump = source->header.lumps[i];
        unpacker.WriteFile(
            name, name, lump.size,
            [&](std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* error) {
                // Each piece is read at the lump's offset in the map plus the position within the
                // lump.
                return source->Read(lump.offset + at, size, bytes, error);
            });
    }
    return unpacker.Finish();
}
