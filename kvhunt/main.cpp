#include <iostream>

#include "kvhunt.h"
#include "osfiles.h"

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    // Only C++ streams write here; unsynced, they buffer freely.
    std::ios::sync_with_stdio(false);
    return KvhuntMain(argc, argv);
}
