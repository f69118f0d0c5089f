#include <iostream>

#include "kvcensus.h"

int main(int argc, char** argv) {
    // Nothing here writes through the C streams, and a census report can be long.
    std::ios::sync_with_stdio(false);
    return KvcensusMain(argc, argv);
}
