/*
 * findfirst reads the pattern's directory once, keeps regular files whose names match the last
 * component and do not begin with '.', and sorts them by strcmp. findnext then hands out that list
 * one name at a time. OsPath turns '\' into '/', and fnsplit never splits off a drive.
 */
#include "dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

std::string OsPath(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

PathParts fnsplit(const char* path) { return SplitPath(path, false); }

int findfirst(const char* pattern, ffblk* blk, int /*attrib*/) {
    blk->ff_name.clear();
    blk->matches.clear();
    blk->nextmatch = 0;

    PathParts parts = fnsplit(pattern);
    std::string dir = OsPath(parts.dir.c_str());
    std::string last = pattern + parts.dir.size();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 1;
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' || !WildMatch(last.c_str(), n)) continue;
        struct stat st;
        // stat follows links, so a link to a regular file matches and a link to a folder does not.
        if (stat((dir + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        blk->matches.emplace_back(n);
    }
    closedir(d);
    std::sort(blk->matches.begin(), blk->matches.end(),
              [](const std::string& a, const std::string& b) {
                  return std::strcmp(a.c_str(), b.c_str()) < 0;
              });
    return findnext(blk);
}

int findnext(ffblk* blk) {
    if (blk->nextmatch >= blk->matches.size()) return 1;
    blk->ff_name = blk->matches[blk->nextmatch++];
    return 0;
}
