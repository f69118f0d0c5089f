#include "entfiles.h"

std::string MatchedName(const std::string& dir, const std::string& match) {
    if (!match.empty() && match[0] == '@') return "@" + dir + match.substr(1);
    return dir + match;
}

bool CensusArguments(int argc, char** argv, CensusArgs* args) {
    args->filemask = "*.ent";
    args->names = 1;
    if (argc > 1 && argv[1][0] == '-') {
        if (argc < 3) {
            CensusUsage();
            return false;
        }
        args->filemask = argv[2];
        args->names = 3;
    }
    return true;
}

int CensusUsage() {
    // The second text has no line end: the third continues its line.
    std::cerr << "usage:  mapkv [-f <filespec>] [classname]\n"
              << "  reads entity lists extracted from .bsp's"
              << "  no classname means all entities\n"
              << "  no filespec reads *.ent files in current directory\n"
              << "  add `> [filename' to direct useful output to file\n";
    return 1;
}
