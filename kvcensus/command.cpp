// The kvcensus command: arguments, the walk over the matched files, the
// report. Its texts and argument rules are its own.
#include <cstring>
#include <iostream>

#include "entfiles.h"
#include "kvcensus.h"
#include "maptexts.h"

using namespace kvcensus;

namespace {

void Usage(std::ostream& out) {
    // The second text has no line end: the third continues its line.
    out << "usage:  mapkv [-f <filespec>] [classname]\n"
        << "  reads entity lists extracted from .bsp's"
        << "  no classname means all entities\n"
        << "  no filespec reads *.ent files in current directory\n"
        << "  add `> [filename' to direct useful output to file\n";
}

const ProgramText Program = {"kvcensus", Usage};

}  // namespace

int KvcensusMain(int argc, char** argv) {
    const char* first = argc > 1 ? argv[1] : "";
    int status = 0;
    if (AnswerInfoOption(first, Program, std::cout, std::cerr, &status)) return status;
    // A first argument that begins with '-', whatever follows it, announces
    // the pattern in the second; the key names follow the pattern.
    const bool option = first[0] == '-';
    if (option && argc < 3) {
        Usage(std::cerr);
        return 1;
    }
    const char* filemask = option ? argv[2] : "*.ent";
    const int names = option ? 3 : 1;
    if (option && RefuseExpandedPattern(argv + names, argv + argc, Program, std::cerr)) return 1;
    const std::vector<EntityFile> files = EntityFiles(filemask);
    if (files.empty()) {
        std::cerr << "No entity files found\n";
        Usage(std::cerr);
        return 1;
    }

    const Targets target(argv + names, argv + argc);
    EntDict entdict;
    MatchedFiles walk(Program.name, "reading: ");
    for (const EntityFile& file : files)
        walk.Read(file, std::cout, [&](Reader& reader, const std::string&) {
            Read_Blocks(reader, target, entdict);
        });
    entdict.Write(std::cout);
    status = OutputStatus(std::cout, std::cerr, Program.name);
    return walk.Failed() ? 1 : status;
}
