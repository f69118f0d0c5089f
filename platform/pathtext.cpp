// The pure string side of the directory search, shared by every system.
#include <cstring>

#include "dirsearch.h"

bool WildMatch(const char* pattern, const char* name) { return WildMatchUnits(pattern, name); }

PathParts SplitPath(const char* path, bool drives) {
    PathParts parts;
    if (!path) return parts;
    // OR with 0x20 lowercases an ASCII letter, so "C:" and "c:" both count. An empty path gives '
    // ', which is not a letter, so path[1] is never read.
    const char first = static_cast<char>(path[0] | 0x20);
    if (drives && first >= 'a' && first <= 'z' && path[1] == ':') {
        parts.drive.assign(path, 2);
        path += 2;
    }
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    const char* base = path;
    if (last) {
        parts.dir.assign(path, static_cast<std::size_t>(last - path + 1));
        base = last + 1;
    }
    // Only the last component is searched: "dir.v/file" gives the name "file" and no ext, and
    // "a.b.c" gives "a.b" and ".c".
    const char* dot = std::strrchr(base, '.');
    if (dot) {
        parts.name.assign(base, static_cast<std::size_t>(dot - base));
        parts.ext = dot;
    } else {
        parts.name = base;
    }
    return parts;
}
