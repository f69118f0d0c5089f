/*
 * Lists the files a pattern matches, each with its path and the name a Reader gets, and recognises
 * arguments that look like entity files or name lists, with the usage message that refuses them.
 */
#include "entfiles.h"

#include <cstring>
#include <string_view>

#include "dirsearch.h"
#include "osfiles.h"

std::string MatchedName(const std::string& dir, const std::string& match) {
    // Example: dir "@d/" with match "x.ent" gives "./@d/x.ent", which no longer begins with '@'.
    const std::string where = !dir.empty() && dir[0] == '@' ? "./" + dir : dir;
    // Example: dir "d/" with match "@list" gives "@d/list".
    if (!match.empty() && match[0] == '@') return "@" + where + match.substr(1);
    return where + match;
}

std::vector<EntityFile> EntityFiles(const char* filemask) {
    const PathParts parts = fnsplit(filemask);
    const std::string dir = parts.drive + parts.dir;
    std::vector<EntityFile> files;
    ffblk blk;
    for (int r = findfirst(filemask, &blk, 0); r == 0; r = findnext(&blk))
        files.push_back({dir + blk.ff_name, MatchedName(dir, blk.ff_name)});
    return files;
}

bool IsEntityFileName(const char* arg) {
    const std::string_view path(arg);
    const PathParts parts = fnsplit(arg);
    const std::string_view name = path.substr(parts.drive.size() + parts.dir.size());
    // Only the name after the drive and directory parts is tested.
    if (!name.starts_with('@') && !name.ends_with(".ent")) return false;
    return KindOfPath(arg, true) == FileKind::Regular;
}

std::string FileNameRefusal(const char* arg, bool afterpattern) {
    if (afterpattern) {
        // The pattern the shell expanded most likely ended as the name does.
        const PathParts parts = fnsplit(arg);
        // An extension of at most one character falls back to ".ent".
        const std::string ext = parts.ext.size() > 1 ? parts.ext : ".ent";
        return "is a file name: quote the pattern after -f, as in -f '*" + ext + "'";
    }
    return "is a file name: name the files to read after -f, as in -f '" + std::string(arg) + "'";
}
