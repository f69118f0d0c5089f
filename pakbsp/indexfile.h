// The index file that extract leaves beside the entries (Index.txt) and
// that create --index reads back: blocks from "BEGIN PACK" to "END PACK",
// each line between them "+ ENTRY = FILE". unlump leaves one of the same
// grammar whose blocks run from "BEGIN BSP" to "END BSP".
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IndexEntry {
    std::string name;  // the entry name, as listed
    std::string file;  // the file that holds its data, relative to the index
    unsigned line;
};

// Reads every block of an index text, in order. Blank lines and a carriage
// return before a line feed are allowed; anything else outside the grammar,
// a name with a control character, a block without its END line and an
// index that lists nothing are errors, given with their line number in
// `error`.
bool ParseIndex(std::string_view text, std::vector<IndexEntry>* entries, std::string* error);

// The block name of an index: "PACK" for an archive's, "BSP" for a map's lumps.
enum class IndexKind { Archive, Lumps };
const char* IndexBlockName(IndexKind kind);

// Reads every block of an index of `kind` as ParseIndex does, but an index
// that lists nothing is no error: the index of a folder that extract or
// unlump is about to add to.
bool ReadIndex(std::string_view text, IndexKind kind, std::vector<IndexEntry>* entries,
               std::string* error);
