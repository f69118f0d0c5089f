/*
 * The POSIX directory search and path split. findfirst reads the pattern's directory once and
 * keeps the regular files whose names match its last component. It sorts them in byte order and
 * hands out the first; findnext then hands out each later one from that list. WildMatch does the
 * matching, and OsPath turns '\' into '/' before the system sees a path.
 */
#include "dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

bool WildMatch(const char* pattern, const char* name) {
    // Iterative matcher with one backtrack point: linear in practice and
    // never recursive, so a pattern of many stars cannot blow the stack.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch after a star, the star swallows one more character and matching
            // resumes just after it: "*b" against "aab" retries at the second 'a', then at 'b',
            // and matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

std::string OsPath(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

PathParts fnsplit(const char* path) {
    PathParts parts;
    if (!path) return parts;
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p;
    const char* base = path;
    if (last) {
        // `dir` keeps its final separator, so `dir + n` is a path to the entry.
        parts.dir.assign(path, static_cast<std::size_t>(last - path + 1));
        base = last + 1;
    }
    const char* dot = std::strrchr(base, '.');
    if (dot) {
        parts.name.assign(base, static_cast<std::size_t>(dot - base));
        parts.ext = dot;
    } else {
        parts.name = base;
    }
    return parts;
}

int findfirst(const char* pattern, ffblk* blk, int /*attrib*/) {
    blk->ff_name.clear();
    blk->matches.clear();
    blk->nextmatch = 0;

    PathParts parts = fnsplit(pattern);
    std::string dir = OsPath(parts.dir.c_str());
    // The last component is cut from the pattern as typed, just after the directory part.
    std::string last = pattern + parts.dir.size();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 1;
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        // Names beginning with '.' are dropped before any stat is made.
        if (n[0] == '.' || !WildMatch(last.c_str(), n)) continue;
        struct stat st;
        if (stat((dir + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        blk->matches.emplace_back(n);
    }
    closedir(d);
    std::sort(blk->matches.begin(), blk->matches.end(),
              [](const std::string& a, const std::string& b) {
                  return std::strcmp(a.c_str(), b.c_str()) < 0;
              });
    // When nothing matched, findnext returns 1 at once.
    return findnext(blk);
}

int findnext(ffblk* blk) {
    if (blk->nextmatch >= blk->matches.size()) return 1;
    blk->ff_name = blk->matches[blk->nextmatch++];
    return 0;
}
