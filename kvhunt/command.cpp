// The kvhunt command: arguments, the search header, the walk over the
// matched files. Its texts and argument rules are its own.
#include <cstring>
#include <iostream>

#include "entfiles.h"
#include "kvhunt.h"

using namespace kvhunt;

namespace {

void Usage(std::ostream& out) {
    out << "usage:  kvhunt [-f filespec] <classname> [<key1> ... <keyn>]\n"
           "purpose: find the entities with classname and specified keys\n";
}

// 0 once standard output has taken everything; otherwise 1, said on
// standard error, since results cut short by a full disk must not pass.
int Written() {
    if (std::cout.flush()) return 0;
    std::cerr << "kvhunt: cannot write to standard output\n";
    return 1;
}

}  // namespace

int KvhuntMain(int argc, char** argv) {
    if (argc < 2) {
        Usage(std::cerr);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        Usage(std::cout);
        return Written();
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kvhunt (enttools) " ENTTOOLS_VERSION "\n";
        return Written();
    }
    const bool option = std::strcmp(argv[1], "-f") == 0;
    if (option && argc < 4) {
        Usage(std::cerr);
        return 1;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int first = option ? 3 : 1;  // the classname's argument; the key names follow it
    for (int i = first; option && i < argc; ++i) {
        if (!IsEntityFileName(argv[i])) continue;
        std::cerr << "kvhunt: " << argv[i]
                  << " is a file name: quote the pattern after -f, as in -f '*.ent'\n";
        Usage(std::cerr);
        return 1;
    }
    const std::vector<std::string> files = EntityFiles(filemask);
    if (files.empty()) {
        std::cerr << "No entity files found\n";
        return 1;
    }

    Entity theentity(argv[first]);
    for (int i = first + 1; i < argc; ++i) theentity.add(argv[i]);
    std::cout << "results of search for:\n";
    theentity.Write(std::cout);
    std::cout << "\n";
    // A file's header line shows the name its Reader was given.
    for (const std::string& name : files) {
        std::cerr << "reading " << name << '\n';
        Reader reader(name.c_str(), std::cout);
        Search search(&theentity, name, std::cout);
        Search_Reader(reader, search);
        if (!std::cout) break;  // nothing more would reach the user
    }
    return Written();
}
