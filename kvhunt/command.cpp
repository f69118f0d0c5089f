// The kvhunt command: arguments, the search header, the walk over the
// matched files. Its texts and argument rules are its own.
#include <cstring>
#include <iostream>

#include "cli.h"
#include "entfiles.h"
#include "kvhunt.h"
#include "maptexts.h"

using namespace kvhunt;

namespace {

const char* const Usage =
    "usage:  kvhunt [-f filespec] <classname> [<key1> ... <keyn>]\n"
    "purpose: find the entities with classname and specified keys\n";

const cli::Program Program = {"kvhunt", Usage};

}  // namespace

int KvhuntMain(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << Usage;
        return cli::Failure;
    }
    int status = cli::Success;
    if (cli::AnswerInfo(argv[1], Program, std::cout, std::cerr, &status)) return status;
    const bool option = std::strcmp(argv[1], "-f") == 0;
    if (option && argc < 4) {
        std::cerr << Usage;
        return cli::Failure;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int first = option ? 3 : 1;  // the classname's argument; the key names follow it
    if (const char* file = ReadableFileAmong(argv + first, argv + argc)) {
        std::cerr << cli::Message(Program.name, file, FileNameRefusal(file, option)) + Usage;
        return cli::Failure;
    }
    const std::vector<EntityFile> files = EntityFiles(filemask);
    if (files.empty()) {
        std::cerr << "No entity files found\n";
        return cli::Failure;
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
    // The search goes on all the same, short of what was not read.
    return cli::Finish(std::cout, std::cerr, Program.name, walk.Failed() ? cli::Failure : status);
}
