/*
 * Reads the command line and sends each command to its Run function. Dispatch picks the command
 * from argv[1], Parse collects its options and operands from argv[2] on, and each command's own
 * checks turn wrong operand counts into usage errors. UsageError and Complain print through
 * cli::Message and return cli::Usage and cli::Failure. PakbspMain lets cli::AnswerInfo handle the
 * first argument before any command, and passes the command's status through cli::Finish.
 */
#include "pakbsp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archives.h"
#include "cli.h"
#include "entities.h"
#include "filebytes.h"
#include "lumps.h"
#include "osfiles.h"

namespace {

const char* const Usage =
    "usage: pakbsp list ARCHIVE\n"
    "       pakbsp extract ARCHIVE [-C DIR] [-k] [ENTRY ...]\n"
    "       pakbsp create ARCHIVE [-C DIR] FILE ...\n"
    "       pakbsp create ARCHIVE --index INDEX.txt\n"
    "       pakbsp lumps MAP\n"
    "       pakbsp unlump MAP [-C DIR] [-k] [N]\n"
    "       pakbsp entities MAP [-o FILE]\n"
    "       pakbsp entities MAP --replace FILE.ent [-o OUT]\n"
    "ARCHIVE is a .pak, or a zip: .pk3, .pkz, .dpk, .zip.\n"
    "MAP is a .bsp file or ARCHIVE:ENTRY.\n";

const char* const Help =
    "\n"
    "  list      the archive's directory\n"
    "  extract   the entries (all, or those named) and Index.txt under DIR\n"
    "  create    a new archive from files and folders under DIR, or from an index\n"
    "  lumps     the map's form and lump directory\n"
    "  unlump    the lumps (all, or lump N) and Index.txt under DIR\n"
    "  entities  the map's entities text, or the map with FILE.ent as its entities\n"
    "\n"
    "Maps: BSP 29 (Quake, Hexen II), BSP 30 (Half-Life), BSP2, 2PSB, Quake 64,\n"
    "BSP 42 (Nightfire), IBSP 38 and QBSP 38 (Quake 2), IBSP 41 (Daikatana),\n"
    "RBSP 1 (SiN; Soldier of Fortune II, Jedi Knight), IBSP 46 (Soldier of Fortune;\n"
    "Quake 3), IBSP 43-45, 47, 48 and 666 (Quake 3 engine games), FBSP 1 (Warsow),\n"
    "FAKK 12, 19, 42 and EF2! 20 (F.A.K.K.2, Alice, Elite Force II), 2015 17-19 and\n"
    "EALA 21 (Medal of Honor), VBSP 17-27 (Source).\n"
    "  -k, --keep-old-files  extract, unlump: leave files that exist alone\n"
    "  --help     this text\n"
    "  --version  the version\n";

// The full help is the usage followed by the command and option notes; Program carries it together
// with the program's name.
const std::string HelpText = std::string(Usage) + Help;
const cli::Program Program = {"pakbsp", HelpText};

int UsageError(const std::string& what) {
    // A usage error is followed by the short usage only, not by the full help.
    std::fputs((cli::Message(Program.name, what) + Usage).c_str(), stderr);
    return cli::Usage;
}

struct Options {
    std::vector<std::string> args;  // the operands after the command
    std::string dir, output, replace, index;
    bool hasdir = false, hasoutput = false, hasreplace = false, hasindex = false;
    bool keepold = false;
};

// Options that take no value.
bool IsFlag(const std::string& option) { return option == "-k" || option == "--keep-old-files"; }

// The options a command takes, by name; any other is a usage error.
bool Parse(int argc, char** argv, const std::vector<std::string>& allowed, Options* o,
           std::string* error) {
    bool operandsonly = false;
    std::vector<std::string> seen;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // These are operands: anything after "--", an empty argument, anything not starting with
        // '-', and "-" alone.
        if (operandsonly || a.empty() || a[0] != '-' || a == "-") {
            o->args.push_back(a);
            continue;
        }
        if (a == "--") {
            operandsonly = true;
            continue;
        }
        bool known = false;
        // Only the options in `allowed` are accepted; list and lumps pass an empty list, so they
        // take none.
        for (const std::string& k : allowed) known = known || k == a;
        if (!known) {
            *error = std::string(argv[1]) + " takes no option " + a;
            return false;
        }
        // -k and --keep-old-files set the same flag, and it may be given twice, unlike the options
        // that take a value.
        if (IsFlag(a)) {
            o->keepold = true;
            continue;
        }
        // A valued option given as the last argument has no value to take.
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return false;
        }
        // The later one would silently win over the one the user checked.
        for (const std::string& k : seen)
            if (k == a) {
                *error = a + " given twice";
                return false;
            }
        seen.push_back(a);
        // The value is taken as it stands even when it begins with '-': "-o -x" writes to a file
        // named -x.
        const std::string value = argv[++i];
        if (a == "-C") o->dir = value, o->hasdir = true;
        if (a == "-o") o->output = value, o->hasoutput = true;
        if (a == "--replace") o->replace = value, o->hasreplace = true;
        if (a == "--index") o->index = value, o->hasindex = true;
        // An empty value such as -o "" is refused, so an empty output in Options always means that
        // no -o was given.
        if (value.empty()) {
            *error = a + " needs a value";
            return false;
        }
    }
    return true;
}

// An empty string is not digits, so an empty lump operand is refused here; RunUnlump takes "" to
// mean every lump.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Used by the Run functions for an error about one file, such as RunLumps and RunUnlump; they
// return its cli::Failure as their status.
int Complain(const std::string& file, const std::string& what) {
    std::fputs(cli::Message(Program.name, file, what).c_str(), stderr);
    return cli::Failure;
}


namespace {

int Dispatch(int argc, char** argv) {
    // argc of 1: the program was run with no command at all.
    if (argc < 2) return UsageError("no command given");

    const std::string command = argv[1];
    Options o;
    std::string error;
    if (command == "list") {
        if (!Parse(argc, argv, {}, &o, &error)) return UsageError(error);
        if (o.args.size() != 1) return UsageError("list takes one archive");
        return RunList(o.args[0]);
    }
    if (command == "extract") {
        if (!Parse(argc, argv, {"-C", "-k", "--keep-old-files"}, &o, &error))
            return UsageError(error);
        if (o.args.empty()) return UsageError("extract needs an archive");
        // The operands after the archive are the entries to extract; none means all of them.
        return RunExtract(o.args[0], o.dir, {o.args.begin() + 1, o.args.end()}, o.keepold);
    }
    if (command == "create") {
        if (!Parse(argc, argv, {"-C", "--index"}, &o, &error)) return UsageError(error);
        if (o.args.empty()) return UsageError("create needs the archive to write");
        // --index is tested before the file count, so a conflict with files or with -C gets its
        // own message.
        if (o.hasindex) {
            if (o.args.size() != 1 || o.hasdir)
                return UsageError("create --index takes no files and no -C");
            return RunCreateFromIndex(o.args[0], o.index);
        }
        if (o.args.size() < 2) return UsageError("create needs files or --index");
        return RunCreateFromFiles(o.args[0], o.dir, {o.args.begin() + 1, o.args.end()});
    }
    if (command == "lumps") {
        if (!Parse(argc, argv, {}, &o, &error)) return UsageError(error);
        if (o.args.size() != 1) return UsageError("lumps takes one map");
        return RunLumps(o.args[0]);
    }
    if (command == "unlump") {
        if (!Parse(argc, argv, {"-C", "-k", "--keep-old-files"}, &o, &error))
            return UsageError(error);
        // One or two operands; a second one must be a lump number.
        if (o.args.empty() || o.args.size() > 2) return UsageError("unlump takes a map and at most one lump number");
        if (o.args.size() == 2 && !AllDigits(o.args[1]))
            return UsageError("a lump number is digits only: " + o.args[1]);
        return RunUnlump(o.args[0], o.dir, o.args.size() == 2 ? o.args[1] : "", o.keepold);
    }
    if (command == "entities") {
        if (!Parse(argc, argv, {"-o", "--replace"}, &o, &error)) return UsageError(error);
        if (o.args.size() != 1) return UsageError("entities takes one map");
        // -o is also accepted with --replace, where it names the output instead of the map being
        // replaced in place.
        if (o.hasreplace) return RunReplaceEntities(o.args[0], o.replace, o.output);
        return RunEntities(o.args[0], o.output);
    }
    return UsageError("unknown command " + command);
}

}  // namespace

int PakbspMain(int argc, char** argv) {
    IgnoreFileSizeSignal();
    if (argc >= 2) {
        // -h is passed to cli::AnswerInfo as --help; when AnswerInfo answers the argument, its
        // status is returned and no command runs.
        const char* first = std::strcmp(argv[1], "-h") == 0 ? "--help" : argv[1];
        int status;
        if (cli::AnswerInfo(first, Program, stdout, stderr, &status)) return status;
    }
    // Dispatch's status is passed through cli::Finish, together with both streams.
    return cli::Finish(stdout, stderr, Program.name, Dispatch(argc, argv));
}
