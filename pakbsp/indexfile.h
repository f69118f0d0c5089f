// The index file that extract leaves beside the entries (Index.txt) and
// that create --index reads back: blocks from "BEGIN PACK" to "END PACK",
// each line between them "+ ENTRY = FILE".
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
