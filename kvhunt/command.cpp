// The kvhunt command: arguments, the search header, the walk over the
// matched files. Its texts and argument rules are its own.
#include <cstring>
#include <iostream>

#include "entfiles.h"
#include "kvhunt.h"
#include "maptexts.h"

using namespace kvhunt;

namespace {

void Usage(std::ostream& out) {
    out << "usage:  kvhunt [-f filespec] <classname> [<key1> ... <keyn>]\n"
           "purpose: find the entities with classname and specified keys\n";
}

const ProgramText Program = {"kvhunt", Usage};

}  // namespace

int KvhuntMain(int argc, char** argv) {
    if (argc < 2) {
        Usage(std::cerr);
        return 1;
    }
    int status = 0;
    if (AnswerInfoOption(argv[1], Program, std::cout, std::cerr, &status)) return status;
    const bool option = std::strcmp(argv[1], "-f") == 0;
    if (option && argc < 4) {
        Usage(std::cerr);
        return 1;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int first = option ? 3 : 1;  // the classname's argument; the key names follow it
    if (option && RefuseExpandedPattern(argv + first, argv + argc, Program, std::cerr)) return 1;
    const std::vector<EntityFile> files = EntityFiles(filemask);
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
    MatchedFiles walk(Program.name, "reading ");
    for (const EntityFile& file : files) {
        walk.Read(file, std::cout, [&](Reader& reader, const std::string& shown) {
            Search search(&theentity, shown, std::cout);
            Search_Reader(reader, search);
        });
        if (!std::cout) break;  // nothing more would reach the user
    }
    status = OutputStatus(std::cout, std::cerr, Program.name);
    return walk.Failed() ? 1 : status;
}
