// The command lines of the three reading programs, run for real in a
// temporary directory: --help and --version, pattern directories that begin
// with '@', patterns the shell expanded, no matching file, and a standard
// output that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

const std::string kCensusUsage =
    "usage:  mapkv [-f <filespec>] [classname]\n"
    "  reads entity lists extracted from .bsp's"
    "  no classname means all entities\n"
    "  no filespec reads *.ent files in current directory\n"
    "  add `> [filename' to direct useful output to file\n";
const std::string kKvhuntUsage =
    "usage:  kvhunt [-f filespec] <classname> [<key1> ... <keyn>]\n"
    "purpose: find the entities with classname and specified keys\n";

struct Program {
    const char* exe;
    const char* name;
    const std::string& usage;
};
const Program kPrograms[] = {{KVCENSUS_EXE, "kvcensus", kCensusUsage},
                             {KEYCENSUS_EXE, "keycensus", kCensusUsage},
                             {KVHUNT_EXE, "kvhunt", kKvhuntUsage}};

std::string Light(const std::string& style) { return testutil::Block("light", {{"style", style}}); }

// One run of a program in `cwd`: exact standard output, standard error and
// exit status.
void ExpectRun(const std::string& cwd, const char* exe, const std::vector<std::string>& args,
               const std::string& out, const std::string& err, int status) {
    SCOPED_TRACE(std::string(exe) + " " + testing::PrintToString(args));
    RunResult r = testutil::Run(exe, args, cwd);
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(status, r.status);
}

TEST(ReadersCli, HelpAndVersionComeFirstAndGoToStandardOutput) {
    TempDir dir;
    testutil::WriteFile(dir / "a.ent", Light("1"));
    for (const Program& p : kPrograms) {
        const std::string version = std::string(p.name) + " (enttools) " ENTTOOLS_VERSION "\n";
        ExpectRun(dir.path(), p.exe, {"--help"}, p.usage, "", 0);
        ExpectRun(dir.path(), p.exe, {"--help", "-f", "*.ent", "light"}, p.usage, "", 0);
        ExpectRun(dir.path(), p.exe, {"--version"}, version, "", 0);
        ExpectRun(dir.path(), p.exe, {"--version", "--help"}, version, "", 0);
    }
    // Anywhere else they are what they always were: a classname, a pattern.
    ExpectRun(dir.path(), KVHUNT_EXE, {"-f", "*.ent", "--help"},
              "results of search for:\n--help:\n\n", "reading a.ent\n", 0);
    ExpectRun(dir.path(), KEYCENSUS_EXE, {"-f", "--version"}, "",
              "No entity files found\n" + kCensusUsage, 1);
}

// Only a matched file name that begins with '@' marks a name list; a
// directory of the pattern that begins with '@' is an ordinary directory,
// also one named "@" alone, whose files must not turn into names at the root.
TEST(ReadersCli, PatternDirectoryBeginningWithAtIsNoNameList) {
    TempDir dir;
    testutil::WriteFile(dir / "@maps/a.ent", Light("1"));
    testutil::WriteFile(dir / "@maps/@set.ent", Light("9"));  // names the list set.ent
    testutil::WriteFile(dir / "@maps/set.ent", "b.ent\n");
    testutil::WriteFile(dir / "b.ent", Light("2"));
    testutil::WriteFile(dir / "@/c.ent", Light("3"));
    const std::string d = dir.path();
    ExpectRun(d, KVCENSUS_EXE, {"-f", "@maps/*.ent", "style"}, "b.ent\nlight\n     style  1 2\n",
              "reading: @./@maps/set.ent\nreading: ./@maps/a.ent\nreading: ./@maps/set.ent\n", 0);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "@maps\\*.ent"}, "b.ent\nlight: 2\n     style\n",
              "reading: @./@maps\\set.ent\nreading: ./@maps\\a.ent\nreading: ./@maps\\set.ent\n",
              0);
    ExpectRun(d, KVHUNT_EXE, {"-f", "@maps/*.ent", "light"},
              "results of search for:\nlight:\n\n"
              "b.ent\n>> @./@maps/set.ent<<\n ***** \n   \"style\" \"2\"\n"
              ">> ./@maps/a.ent<<\n ***** \n   \"style\" \"1\"\n",
              "reading @./@maps/set.ent\nreading ./@maps/a.ent\nreading ./@maps/set.ent\n", 0);
    ExpectRun(d, KVCENSUS_EXE, {"-f", "@/*.ent", "style"}, "light\n     style  3\n",
              "reading: ./@/c.ent\n", 0);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "@/*.ent"}, "light: 1\n     style\n",
              "reading: ./@/c.ent\n", 0);
    ExpectRun(d, KVHUNT_EXE, {"-f", "@/*.ent", "light", "style"},
              "results of search for:\nlight:\n     style\n\n"
              ">> ./@/c.ent<<\n ***** \n   \"style\" \"3\"\n",
              "reading ./@/c.ent\n", 0);
}

// A pattern the shell expanded leaves file names where keys and classnames
// belong, and so does a user who names the file to read without -f: an
// existing regular file ending in ".ent" or beginning with '@' there stops
// the run before anything is read, with a hint for either case.
TEST(ReadersCli, ExpandedPatternIsAUsageError) {
    TempDir dir;
    testutil::WriteFile(dir / "a.ent", Light("1"));
    testutil::WriteFile(dir / "b.ent", Light("2"));
    testutil::WriteFile(dir / "maps/c.ent", Light("3"));
    testutil::WriteFile(dir / "lists/@names", "a.ent\n");
    for (const char* map : {"id1/pak0.pak", "id1/pak1.PAK", "maps/a.bsp", "maps/b.bsp", "x.pk3"})
        testutil::WriteFile(dir / map, "");
    std::filesystem::create_directory(dir / "dir.ent");
    const std::string d = dir.path();
    const auto quote = [](const std::string& program, const std::string& arg) {
        return program + ": " + arg +
               ": is a file name: quote the pattern after -f, as in -f '*.ent'\n";
    };
    const auto usef = [](const std::string& program, const std::string& arg) {
        return program + ": " + arg +
               ": is a file name: name the files to read after -f, as in -f '" + arg + "'\n";
    };
    ExpectRun(d, KVCENSUS_EXE, {"-f", "a.ent", "b.ent", "style"}, "",
              quote("kvcensus", "b.ent") + kCensusUsage, 1);
    ExpectRun(d, KVCENSUS_EXE, {"-x", "a.ent", "style", "maps/c.ent"}, "",
              quote("kvcensus", "maps/c.ent") + kCensusUsage, 1);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "a.ent", "b.ent", "maps/c.ent"}, "",
              quote("keycensus", "b.ent") + kCensusUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"-f", "a.ent", "b.ent", "style"}, "",
              quote("kvhunt", "b.ent") + kKvhuntUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"-f", "*.ent", "light", "lists/@names"}, "",
              quote("kvhunt", "lists/@names") + kKvhuntUsage, 1);
    ExpectRun(d, KVCENSUS_EXE, {"maps/c.ent"}, "", usef("kvcensus", "maps/c.ent") + kCensusUsage,
              1);
    // Maps and archives are read too, so their names are file names as well.
    const auto quoteas = [](const std::string& program, const std::string& arg, const char* ext) {
        return program + ": " + arg + ": is a file name: quote the pattern after -f, as in -f '*" +
               ext + "'\n";
    };
    ExpectRun(d, KVCENSUS_EXE, {"-f", "id1/pak0.pak", "id1/pak1.PAK", "sounds"}, "",
              quoteas("kvcensus", "id1/pak1.PAK", ".PAK") + kCensusUsage, 1);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "maps/a.bsp", "maps/b.bsp"}, "",
              quoteas("keycensus", "maps/b.bsp", ".bsp") + kCensusUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"light", "style", "x.pk3"}, "",
              usef("kvhunt", "x.pk3") + kKvhuntUsage, 1);
    ExpectRun(d, KEYCENSUS_EXE, {"a.ent"}, "", usef("keycensus", "a.ent") + kCensusUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"light", "style", "b.ent"}, "",
              usef("kvhunt", "b.ent") + kKvhuntUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"lists/@names"}, "", usef("kvhunt", "lists/@names") + kKvhuntUsage,
              1);
    // Names of no such file stay keys and classnames: a missing file, a
    // directory, a file of another kind; and keycensus ignores what follows
    // its classname.
    ExpectRun(d, KVCENSUS_EXE, {"-f", "a.ent", "missing.ent", "dir.ent", "lists", "style"},
              "light\n     style  1\n", "reading: a.ent\n", 0);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "a.ent", "lists/names"}, "", "reading: a.ent\n", 0);
    ExpectRun(d, KEYCENSUS_EXE, {"worldspawn", "b.ent"}, "", "reading: a.ent\nreading: b.ent\n", 0);
    ExpectRun(d, KVHUNT_EXE, {"light", "missing.ent"},
              "results of search for:\nlight:\n     missing.ent\n\n",
              "reading a.ent\nreading b.ent\n", 0);
}

TEST(ReadersCli, NoMatchingFileFailsInEveryProgram) {
    TempDir dir;
    std::filesystem::create_directory(dir / "only.ent");
    const std::string d = dir.path();
    ExpectRun(d, KVCENSUS_EXE, {"style"}, "", "No entity files found\n" + kCensusUsage, 1);
    ExpectRun(d, KEYCENSUS_EXE, {"-f", "*.ent"}, "", "No entity files found\n" + kCensusUsage, 1);
    ExpectRun(d, KVHUNT_EXE, {"light"}, "", "No entity files found\n", 1);
    ExpectRun(d, KVHUNT_EXE, {"-f", "nowhere/*.ent", "light", "style"}, "",
              "No entity files found\n", 1);
}

// A report that did not reach its file must not pass for one that did, be it
// a short one flushed at the end or search results that fill the buffer on
// the way.
TEST(ReadersCli, FailedWriteOfStandardOutputIsReported) {
    TempDir dir;
    std::string many;
    for (int i = 0; i < 5000; ++i) many += Light(std::to_string(i));
    testutil::WriteFile(dir / "a.ent", many);
    testutil::WriteFile(dir / "b.ent", Light("1"));
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string failed = std::string(p.name) + ": standard output: cannot write: ";
        const bool kvhunt = p.exe == std::string(KVHUNT_EXE);
        // Each run has something to report: style values, or the lights.
        const std::vector<std::string> work = {
            "-f", "*.ent", p.exe == std::string(KVCENSUS_EXE) ? "style" : "light"};
        const std::string reading = kvhunt ? "reading " : "reading: ";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
            RunResult r = testutil::RunWithFailingOutput(p.exe, args, dir.path());
            EXPECT_TRUE(testutil::IsFailedOutputLine(r.err, failed)) << r.err;
            EXPECT_EQ(1, r.status);
        }
        RunResult r = testutil::RunWithFailingOutput(p.exe, work, dir.path());
        EXPECT_EQ(1, r.status);
        // The search stops once its output is lost; the census reads on to
        // its report.
        const std::string rest = kvhunt ? "" : reading + "b.ent\n";
        const std::string read = reading + "a.ent\n" + rest;
        EXPECT_EQ(read, r.err.substr(0, read.size()));
        EXPECT_TRUE(testutil::IsFailedOutputLine(r.err.substr(read.size()), failed)) << r.err;
    }
}

}  // namespace
