#include "scanner.h"

int Scanner::Skip(int (*junk)(char)) {
    while (*ptr && junk(*ptr)) ++ptr;
    return *ptr ? 1 : 0;
}

BackScanner::BackScanner(const char* s, int pos) : Scanner(s), str(const_cast<char*>(s)) {
    // Walk forward instead of adding `pos`, so that no position past the
    // terminator is ever formed.
    for (int i = 0; i < pos && *ptr; ++i) ++ptr;
}
