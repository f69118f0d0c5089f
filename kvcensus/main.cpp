#include <iostream>

#include "kvcensus.h"
#include "osfiles.h"

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    // Nothing here writes through the C streams, and a census report can be long.
    std::ios::sync_with_stdio(false);
    return KvcensusMain(argc, argv);
}
