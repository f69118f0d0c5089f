// The keycensus command: arguments, the walk over the matched files, the
// report. Its texts and argument rules are its own.
#include <iostream>

#include "cli.h"
#include "entfiles.h"
#include "keycensus.h"
#include "maptexts.h"

using namespace keycensus;

namespace {

// The second text has no line end: the third continues its line.
const char* const Usage =
    "usage:  mapkv [-f <filespec>] [classname]\n"
    "  reads entity lists extracted from .bsp's"
    "  no classname means all entities\n"
    "  no filespec reads *.ent files in current directory\n"
    "  add `> [filename' to direct useful output to file\n";

const cli::Program Program = {"keycensus", Usage};

}  // namespace

int KeycensusMain(int argc, char** argv) {
    const char* first = argc > 1 ? argv[1] : "";
    int status = cli::Success;
    if (cli::AnswerInfo(first, Program, std::cout, std::cerr, &status)) return status;
    // A first argument that begins with '-', whatever follows it, announces
    // the pattern in the second; the classname follows the pattern.
    const bool option = first[0] == '-';
    if (option && argc < 3) {
        std::cerr << Usage;
        return cli::Failure;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int names = option ? 3 : 1;
    // One classname at most; further arguments are ignored.
    ClassFilter filter;
    if (names < argc) {
        if (const char* file = ReadableFileAmong(argv + names, argv + names + 1)) {
            std::cerr << cli::Message(Program.name, file, FileNameRefusal(file, option)) + Usage;
            return cli::Failure;
        }
        filter.targetted = 1;
        filter.targname = argv[names];
    }
    const std::vector<EntityFile> files = EntityFiles(filemask);
    if (files.empty()) {
        std::cerr << "No entity files found\n" << Usage;
        return cli::Failure;
    }

    EntDict entdict;
    MatchedFiles walk(Program.name, "reading: ");
    for (const EntityFile& file : files)
        walk.Read(file, std::cout, [&](Reader& reader, const std::string&) {
            Read_Blocks(reader, filter, entdict);
        });
    // The report is written all the same, short of what was not read.
    entdict.Write(std::cout);
    return cli::Finish(std::cout, std::cerr, Program.name, walk.Failed() ? cli::Failure : status);
}
