// The files that extract and unlump write under a folder the user chose.
// Each name is judged (RefusedTarget) right before its file is written; each
// file is written whole through ReplaceFile or not at all, so a full disk, a
// file-size limit or Ctrl-C never leaves half a file, and an existing file
// is replaced by renaming, never written through (a hard link to a file
// outside the folder stays as it was). The folder's Index.txt lists what is
// there: the entries of this run are added to those it listed already, so
// that extracting twice into one folder leaves an index that rebuilds the
// archive.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "indexfile.h"

class MapSource;

// Delivers `size` bytes of a file's data from byte `at`; false, with
// `error` set, when they cannot be read.
using PieceReader = std::function<bool(std::uint64_t at, std::uint64_t size, std::string* bytes,
                                       std::string* error)>;

class Unpacker {
public:
    // `source` names the archive or map in messages about its names and
    // data; `dir` is the folder as typed ("" the current one); with
    // `keepold`, files that exist already are left as they are.
    Unpacker(const std::string& source, const std::string& dir, IndexKind kind, bool keepold);

    // Checks the folder and reads its index. False, after a message, when
    // nothing may be written there.
    bool Begin();
    // Writes `size` bytes that `read` delivers to the file `name` under the
    // folder, and lists it in the index as `listed`. A refusal or a failure
    // is reported and makes the status 1.
    void WriteFile(const std::string& listed, const std::string& name, std::uint64_t size,
                   const PieceReader& read);
    // Makes the folder `name` under the folder (a zip's entry "maps/").
    void MakeFolder(const std::string& listed, const std::string& name);
    // Writes the index when this run added to it; the exit status.
    int Finish();

    // The file `name` under the folder as messages show it.
    std::string Shown(const std::string& name) const;

private:
    // Makes every missing folder of `path` (under the folder, or the folder
    // itself); false, after a message, when one cannot be made.
    bool MakeFolders(const std::string& relative);
    void List(const std::string& listed);

    std::string source, dir;
    IndexKind kind;
    bool keepold;
    int status = 0;
    std::vector<IndexEntry> index;
    std::set<std::string> listedkeys;
    bool added = false;
};

// unlump's files: lumps `first` to `last` - 1 of the map `source` (named
// `map` in messages) as entryNN.lmp under `dir`, with their index. Returns
// the exit status.
int WriteLumps(MapSource* source, const std::string& map, const std::string& dir, unsigned first,
               unsigned last, bool keepold);
