/*
 * Sets the standard streams to binary, then runs the whole bspgrab command and returns its exit
 * status.
 */
#include "bspgrab.h"
#include "osfiles.h"

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    return BspgrabMain(argc, argv);
}
