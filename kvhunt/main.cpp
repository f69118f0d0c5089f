#include <iostream>

#include "kvhunt.h"

int main(int argc, char** argv) {
    // Only C++ streams write here; unsynced, they buffer freely.
    std::ios::sync_with_stdio(false);
    return KvhuntMain(argc, argv);
}
