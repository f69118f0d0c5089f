// The keycensus command: arguments, the walk over the matched files, the
// report. Its texts and argument rules are its own.
#include <cstring>
#include <iostream>

#include "entfiles.h"
#include "keycensus.h"

using namespace keycensus;

namespace {

void Usage(std::ostream& out) {
    // The second text has no line end: the third continues its line.
    out << "usage:  mapkv [-f <filespec>] [classname]\n"
        << "  reads entity lists extracted from .bsp's"
        << "  no classname means all entities\n"
        << "  no filespec reads *.ent files in current directory\n"
        << "  add `> [filename' to direct useful output to file\n";
}

// 0 once standard output has taken everything; otherwise 1, said on
// standard error, since a report cut short by a full disk must not pass.
int Written() {
    if (std::cout.flush()) return 0;
    std::cerr << "keycensus: cannot write to standard output\n";
    return 1;
}

}  // namespace

int KeycensusMain(int argc, char** argv) {
    const char* first = argc > 1 ? argv[1] : "";
    if (std::strcmp(first, "--help") == 0) {
        Usage(std::cout);
        return Written();
    }
    if (std::strcmp(first, "--version") == 0) {
        std::cout << "keycensus (enttools) " ENTTOOLS_VERSION "\n";
        return Written();
    }
    // A first argument that begins with '-', whatever follows it, announces
    // the pattern in the second; the classname follows the pattern.
    const bool option = first[0] == '-';
    if (option && argc < 3) {
        Usage(std::cerr);
        return 1;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int names = option ? 3 : 1;
    // One classname at most; further arguments are ignored.
    ClassFilter filter;
    if (names < argc) {
        if (option && IsEntityFileName(argv[names])) {
            std::cerr << "keycensus: " << argv[names]
                      << " is a file name: quote the pattern after -f, as in -f '*.ent'\n";
            Usage(std::cerr);
            return 1;
        }
        filter.targetted = 1;
        filter.targname = argv[names];
    }
    const std::vector<std::string> files = EntityFiles(filemask);
    if (files.empty()) {
        std::cerr << "No entity files found\n";
        Usage(std::cerr);
        return 1;
    }

    EntDict entdict;
    for (const std::string& name : files) {
        std::cerr << "reading: " << name << '\n';
        Reader reader(name.c_str(), std::cout);
        Read_Blocks(reader, filter, entdict);
    }
    entdict.Write(std::cout);
    return Written();
}
