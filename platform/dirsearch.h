// The directory search and path split that the commands expect from the
// operating system, supplied for POSIX systems.
//
// Decisions for Linux:
//   - `*` and `?` work in the last component of a pattern; matching is
//     case-sensitive, as the file system is, and names may be of any length.
//   - Only regular files match (a symbolic link to one counts); directories
//     never do, and names that begin with '.' are hidden and never match.
//   - Matches come in ascending byte order of their names, so that every run
//     over the same directory gives the same order.
//   - There are no drives: the drive part of a split is always empty, and a
//     colon is an ordinary character.
//   - Both '\' and '/' separate directories; a path is handed to the system
//     with each '\' turned into '/' (OsPath), while texts shown to the user
//     keep the form that was typed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// State of one directory search. Callers read `ff_name` only.
struct ffblk {
    std::string ff_name;  // the current match, without drive or directory

    std::vector<std::string> matches;  // every match, in delivery order
    std::size_t nextmatch = 0;         // index of the match findnext delivers
};

// Starts a search for `pattern` (a directory part, then a last component that
// may hold `*` and `?`). `attrib` is accepted for the callers' sake; only
// ordinary files are ever found. Returns 0 and fills `blk->ff_name` with the
// first match, or nonzero when nothing matches.
int findfirst(const char* pattern, ffblk* blk, int attrib);

// Stores the next match in `blk->ff_name` and returns 0, or returns nonzero
// when the search is exhausted (and on every later call).
int findnext(ffblk* blk);

// The parts of a path. `dir` runs up to and including the last '\' or '/';
// `name` and `ext` split the last component at its last dot (`ext` keeps
// the dot). `drive` is always empty here.
struct PathParts {
    std::string drive;
    std::string dir;
    std::string name;
    std::string ext;
};
PathParts fnsplit(const char* path);

// Whether `name` matches `pattern`: `*` matches any run of characters (none
// included), `?` exactly one, every other byte itself.
bool WildMatch(const char* pattern, const char* name);

// The path as the operating system takes it: every '\' turned into '/'.
std::string OsPath(const char* path);
