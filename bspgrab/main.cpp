#include "bspgrab.h"

int main(int argc, char** argv) { return BspgrabMain(argc, argv); }
