/*
 * Sets the standard streams to binary, then runs the commands.
 */
#include "pakbsp.h"
#include "osfiles.h"

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    return PakbspMain(argc, argv);
}
