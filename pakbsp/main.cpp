#include "pakbsp.h"

int main(int argc, char** argv) { return PakbspMain(argc, argv); }
