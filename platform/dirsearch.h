// The directory search and path split that the commands expect from the
// operating system. One header; each system has its own implementation
// (platform/posix/, platform/win32/), chosen by the build.
//
// Decisions for POSIX systems:
//   - `*` and `?` work in the last component of a pattern; matching is
//     case-sensitive, as the file system is, and names may be of any length.
//   - Only regular files match (a symbolic link to one counts); directories
//     never do, and names that begin with '.' are hidden and never match.
//   - There are no drives: the drive part of a split is always empty, and a
//     colon is an ordinary character.
//   - Both '\' and '/' separate directories; a path is handed to the system
//     with each '\' turned into '/' (OsPath), while texts shown to the user
//     keep the form that was typed.
//
// Decisions for Windows, where the design's DOS rules are native:
//   - `*` and `?` work in the last component; matching ignores letter case,
//     as the file system does, `?` stands for one character (not one byte of
//     its UTF-8 form), and only the long names count (never the 8.3 short
//     names, through which "*.ent" would also find "a.entx").
//   - Only ordinary files match: no directories, no devices, and no files
//     marked hidden or system; read-only and archive files do match. A name
//     that begins with '.' is an ordinary name there.
//   - A drive ("C:") is split off as the drive part; "C:name" is a name in
//     the current directory of drive C.
//   - Both '\' and '/' separate directories; a path is handed to the system
//     with each '/' turned into '\' (OsPath), which every call of the
//     system takes (ReplaceFileW, for one, does not take '/' under Wine).
//
// Everywhere, matches come in ascending byte order of their names (UTF-8 on
// Windows), so that every run over the same directory gives the same order
// on every system.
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

// Starts a search for `pattern` (a drive and directory part, then a last
// component that may hold `*` and `?`). `attrib` is accepted for the callers'
// sake; only ordinary files are ever found. Returns 0 and fills
// `blk->ff_name` with the first match, or nonzero when nothing matches.
int findfirst(const char* pattern, ffblk* blk, int attrib);

// Stores the next match in `blk->ff_name` and returns 0, or returns nonzero
// when the search is exhausted (and on every later call).
int findnext(ffblk* blk);

// The parts of a path. `drive` is a letter and a colon where the system has
// drives, else empty; `dir` runs from there up to and including the last '\'
// or '/'; `name` and `ext` split the last component at its last dot (`ext`
// keeps the dot).
struct PathParts {
    std::string drive;
    std::string dir;
    std::string name;
    std::string ext;
};
// The split by this system's rules.
PathParts fnsplit(const char* path);
// The split by either rule, for every system's tests: with `drives`, a
// leading letter and colon is the drive.
PathParts SplitPath(const char* path, bool drives);

// Whether `name` matches `pattern` byte for byte: `*` matches any run of
// characters (none included), `?` exactly one, every other byte itself.
bool WildMatch(const char* pattern, const char* name);

// The same over any unit of text (a wide character, say), for systems whose
// matching works on other units than bytes.
template <class Unit>
bool WildMatchUnits(const Unit* pattern, const Unit* name) {
    // Iterative matcher with one backtrack point: linear in practice and
    // never recursive, so a pattern of many stars cannot blow the stack.
    const Unit* star = nullptr;
    const Unit* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// The path as the operating system takes it: on POSIX every '\' turned into
// '/', on Windows every '/' into '\'.
std::string OsPath(const char* path);
