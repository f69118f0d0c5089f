#include "entfiles.h"

std::string MatchedName(const std::string& dir, const std::string& match) {
    if (!match.empty() && match[0] == '@') return "@" + dir + match.substr(1);
    return dir + match;
}
