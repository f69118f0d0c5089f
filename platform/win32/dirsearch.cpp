#include "dirsearch.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "wintext.h"

namespace {

// Letter case folded as the file system folds it for names that it
// compares: upper case, character by character, the same in every locale.
std::wstring Folded(std::wstring text) {
    if (!text.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                      static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()),
                      nullptr, nullptr, 0);
    return text;
}

// Files the design's search never delivers: no folders, no devices, nothing
// hidden or belonging to the system.
constexpr DWORD NotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

std::string OsPath(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

PathParts fnsplit(const char* path) { return SplitPath(path, true); }

int findfirst(const char* pattern, ffblk* blk, int /*attrib*/) {
    blk->ff_name.clear();
    blk->matches.clear();
    blk->nextmatch = 0;

    const PathParts parts = fnsplit(pattern);
    const std::string where = parts.drive + parts.dir;
    const std::wstring last = Folded(Widen(pattern + where.size()));
    // Every name of the folder, compared here: the system's own matching
    // also tries the 8.3 short names and has its own rules for dots.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(WidePath(where + "*").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return 1;
    do {
        if (found.dwFileAttributes & NotOrdinary) continue;
        if (!WildMatchUnits(last.c_str(), Folded(found.cFileName).c_str())) continue;
        blk->matches.push_back(Narrow(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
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
