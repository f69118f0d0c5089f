#include "entfiles.h"

#include <cstring>
#include <string_view>

#include "dirsearch.h"
#include "osfiles.h"

std::string MatchedName(const std::string& dir, const std::string& match) {
    const std::string where = !dir.empty() && dir[0] == '@' ? "./" + dir : dir;
    if (!match.empty() && match[0] == '@') return "@" + where + match.substr(1);
    return where + match;
}

std::vector<std::string> EntityFiles(const char* filemask) {
    const PathParts parts = fnsplit(filemask);
    const std::string dir = parts.drive + parts.dir;
    std::vector<std::string> names;
    ffblk blk;
    for (int r = findfirst(filemask, &blk, 0); r == 0; r = findnext(&blk))
        names.push_back(MatchedName(dir, blk.ff_name));
    return names;
}

bool IsEntityFileName(const char* arg) {
    const std::string_view path(arg);
    const PathParts parts = fnsplit(arg);
    const std::string_view name = path.substr(parts.drive.size() + parts.dir.size());
    if (!name.starts_with('@') && !name.ends_with(".ent")) return false;
    return KindOfPath(arg, true) == FileKind::Regular;
}

bool AnswerInfoOption(const char* first, const ProgramText& prog, std::ostream& out,
                      std::ostream& err, int* status) {
    if (std::strcmp(first, "--help") == 0)
        prog.usage(out);
    else if (std::strcmp(first, "--version") == 0)
        out << prog.name << " (enttools) " ENTTOOLS_VERSION "\n";
    else
        return false;
    *status = OutputStatus(out, err, prog.name);
    return true;
}

bool RefuseExpandedPattern(char* const* begin, char* const* end, const ProgramText& prog,
                           std::ostream& err) {
    for (char* const* arg = begin; arg < end; ++arg) {
        if (!IsEntityFileName(*arg)) continue;
        err << prog.name << ": " << *arg
            << " is a file name: quote the pattern after -f, as in -f '*.ent'\n";
        prog.usage(err);
        return true;
    }
    return false;
}

int OutputStatus(std::ostream& out, std::ostream& err, const char* prog) {
    if (out.flush()) return 0;
    err << prog << ": cannot write to standard output\n";
    return 1;
}
