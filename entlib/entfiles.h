// The walk over the entity files that a reading program's pattern matches:
// one Reader per match, in the directory search's order.
#pragma once

#include <iostream>
#include <string>
#include <type_traits>

#include "dirsearch.h"
#include "reader.h"

// The name a Reader is given for `match`, a name found in the directory
// `dir` (the pattern's directory part, "" for the current directory). The
// directory goes in front of the name; a match that begins with '@' stays a
// name list, so the '@' stays in front: "@" + dir + the rest of the name.
std::string MatchedName(const std::string& dir, const std::string& match);

// For each file matching `filemask`: writes `progress`, the name as the
// Reader is given it (MatchedName) and a line feed to standard error, then
// calls `visit` with a Reader on that name whose progress stream is standard
// output, and with the name too when `visit` takes it. Returns the number of
// matches.
template <class Visit>
long ForEachEntityFile(const char* filemask, const char* progress, Visit visit) {
    const std::string dir = fnsplit(filemask).dir;
    long matches = 0;
    ffblk blk;
    for (int r = findfirst(filemask, &blk, 0); r == 0; r = findnext(&blk)) {
        const std::string name = MatchedName(dir, blk.ff_name);
        std::cerr << progress << name << '\n';
        Reader reader(name.c_str(), std::cout);
        if constexpr (std::is_invocable_v<Visit, Reader&, const std::string&>)
            visit(reader, name);
        else
            visit(reader);
        ++matches;
    }
    return matches;
}

// The command frame that kvcensus and keycensus share.

// Where the names of a census command line start, and the file pattern: a
// first argument that begins with '-' (whatever follows the '-') announces
// the pattern in the second, and the names start at the third; otherwise the
// pattern is "*.ent" and the names start at the first.
struct CensusArgs {
    const char* filemask;
    int names;  // index in argv of the first name
};

// Fills `args`; false (after the usage text) when the pattern is missing.
bool CensusArguments(int argc, char** argv, CensusArgs* args);

// Writes the census programs' usage text to standard error and returns the
// exit status that goes with it, 1.
int CensusUsage();

// ForEachEntityFile with the census progress line; when nothing matches,
// writes "No entity files found" and the usage text and returns false.
template <class Visit>
bool CensusFiles(const char* filemask, Visit visit) {
    if (ForEachEntityFile(filemask, "reading: ", visit) != 0) return true;
    std::cerr << "No entity files found\n";
    CensusUsage();
    return false;
}
