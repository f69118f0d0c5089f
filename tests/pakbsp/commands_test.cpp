// Every command of the real program on the generated sample and on maps of
// every form built here: exact output, files written, round trips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "mapfixtures.h"
#include "testutil.h"

namespace {

using pake2e::Sandbox;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

// The usage text, expected both at the head of --help output and after every usage error's message
// on standard error.
const std::string kUsage =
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

// Entities text given to every fixture map; the lump stores it with one NUL after it, and the
// entities command prints it without that NUL.
const std::string kText = "{\n\"classname\" \"worldspawn\"\n\"message\" \"Fixture\"\n}\n";

// The sample archive, made by the project's own generator.
std::string MakeSample(Sandbox& box) {
    // The generator writes sample.pak into the sandbox's working folder; its bytes are returned so
    // tests can decode the entries themselves.
    RunResult r = testutil::Run(MKSAMPLE_EXE, {"sample.pak"}, box.work());
    EXPECT_EQ(0, r.status);
    return ReadFile(box / "sample.pak");
}

// Each offset is the previous offset plus its size: 0x1e (30) + 847 = 877 = 0x36d, then 877 + 64 =
// 941 = 0x3ad. The directory takes 448 bytes for 7 entries, 64 bytes each.
TEST(PakbspSample, ListShowsTheDirectory) {
    Sandbox box;
    MakeSample(box);
    RunResult r = box.Run({"list", "sample.pak"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(
        "num    offset     size    file name\n"
        "       (hex)      (dec)\n"
        "  0  0x0000001e     847   maps\\start.bsp\n"
        "  1  0x0000036d      64   progs\\player.mdl\n"
        "  2  0x000003ad     565   maps\\demo1.bsp\n"
        "  3  0x000005e2     768   gfx\\palette.lmp\n"
        "  4  0x000008e2     575   maps\\q2\\base1.bsp\n"
        "  5  0x00000b21      47   maps\\readme.bsp\n"
        "  6  0x00000b50      12   sound\\misc\\null.wav\n"
        "\n"
        "Total size for   7 entries:     2878 bytes.\n"
        "Size of the PACK directory:      448 bytes.\n"
        "Total (header + data + dir):    3338 bytes.\n",
        r.out);
}

TEST(PakbspSample, ExtractThenCreateFromTheIndexGivesTheSameEntries) {
    Sandbox box;
    const std::string sample = MakeSample(box);
    RunResult r = box.Run({"extract", "sample.pak", "-C", "out"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    // Every entry decoded from the sample must match the extracted file byte for byte.
    for (const pakfix::Stored& e : pakfix::Entries(sample)) EXPECT_EQ(e.data, ReadFile(box / ("out/" + e.name))) << e.name;
    // Index.txt lists each entry in archive order as "+ stored name = file name"; create --index
    // reads it back.
    EXPECT_EQ(
        "BEGIN PACK\n+ maps\\start.bsp = maps\\start.bsp\n+ progs\\player.mdl = progs\\player.mdl\n"
        "+ maps\\demo1.bsp = maps\\demo1.bsp\n+ gfx\\palette.lmp = gfx\\palette.lmp\n"
        "+ maps\\q2\\base1.bsp = maps\\q2\\base1.bsp\n+ maps\\readme.bsp = maps\\readme.bsp\n"
        "+ sound\\misc\\null.wav = sound\\misc\\null.wav\nEND PACK\n",
        ReadFile(box / "out/Index.txt"));

    // Rebuilding from the index must give the same names and data as the sample; the test compares
    // decoded entries, not the archive's bytes.
    r = box.Run({"create", "again.pak", "--index", "out/Index.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out + r.err);
    EXPECT_EQ(pakfix::Entries(sample), pakfix::Entries(ReadFile(box / "again.pak")));
}

TEST(PakbspSample, ExtractNamedEntriesOnly) {
    Sandbox box;
    MakeSample(box);
    // A base name in any case, a full name with either separator, one named
    // twice, and one the archive lacks.
    RunResult r = box.Run({"extract", "sample.pak", "-C", "out", "BASE1.BSP", "maps/start.bsp",
                           "maps\\start.bsp", "nothere.bsp"});
    // One unknown name gives status 1 and one error line, but the entries that were found are
    // still extracted.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: sample.pak: no entry \"nothere.bsp\"\n", r.err);
    // BASE1.BSP matched maps\q2\base1.bsp by base name in any case, and start.bsp, named twice,
    // was written once.
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "maps"}), testutil::ListDir(box / "out"));
    EXPECT_EQ((std::vector<std::string>{"q2", "start.bsp"}), testutil::ListDir(box / "out/maps"));
    // The index keeps archive order, start.bsp before base1.bsp, not the order of the names on the
    // command line.
    EXPECT_EQ("BEGIN PACK\n+ maps\\start.bsp = maps\\start.bsp\n+ maps\\q2\\base1.bsp = maps\\q2\\base1.bsp\nEND PACK\n",
              ReadFile(box / "out/Index.txt"));
}

TEST(PakbspSample, CreateStoresNamesRelativeToTheFolderWithSlashes) {
    Sandbox box;
    WriteFile(box / "src/maps/a.bsp", "AAAA");
    WriteFile(box / "src/progs/b.dat", "");
    // The backslash in progs\b.dat must be stored as a slash, and names are stored relative to -C
    // src.
    RunResult r = box.Run({"create", "new.pak", "-C", "src", "maps/a.bsp", "progs\\b.dat"});
    EXPECT_EQ(0, r.status) << r.err;
    const std::string pak = ReadFile(box / "new.pak");
    EXPECT_EQ((std::vector<pakfix::Stored>{{"maps/a.bsp", "AAAA"}, {"progs/b.dat", ""}}), pakfix::Entries(pak));
    // The library's header text, then the data, then the directory.
    EXPECT_EQ("PACK", pak.substr(0, 4));
    // 30 bytes before the data (the sample's first offset is also 0x1e), 4 bytes of data, then 64
    // bytes for each of the 2 directory entries: 162 bytes in all.
    EXPECT_EQ(30u + 4 + 2 * 64, pak.size());
}

TEST(PakbspSample, MapsInsideTheArchive) {
    Sandbox box;
    const std::string sample = MakeSample(box);
    // The first fixture form, used to decode the lumps of the sample's maps.
    const pakfix::Form& q1 = pakfix::Forms()[0];
    std::string start, demo1;
    for (const pakfix::Stored& e : pakfix::Entries(sample)) {
        if (e.name == "maps/start.bsp") start = e.data;
        if (e.name == "maps/demo1.bsp") demo1 = e.data;
    }

    RunResult r = box.Run({"lumps", "sample.pak:maps/start.bsp"});
    EXPECT_EQ(0, r.status);
    // The cut ends before the 7 spaces that open the "(hex)" line, so the compared prefix is the
    // form line, a blank line and the column heading.
    EXPECT_EQ("sample.pak:maps/start.bsp: BSP 29 (Quake, Hexen II), 15 lumps\n\nnum    offset     size\n",
              r.out.substr(0, r.out.find("(hex)") - 7));
    // Lump 0 is the entities lump, at offset 0x7c and 723 bytes long.
    EXPECT_NE(std::string::npos, r.out.find("  0  0x0000007c     723   (entry00)\n"));

    // An entry may be named by its base name in any case.
    r = box.Run({"entities", "sample.pak:START.BSP"});
    EXPECT_EQ(0, r.status);
    std::string text = pakfix::LumpBytes(q1, start, 0);
    // The lump ends in a NUL that entities does not print, so it is dropped before comparing.
    text.pop_back();
    EXPECT_EQ(text, r.out);

    r = box.Run({"unlump", "sample.pak:demo1.bsp", "-C", "lumps"});
    EXPECT_EQ(0, r.status) << r.err;
    std::string index = "BEGIN BSP\n";
    // This form has 15 lumps, as the lumps output above says; each is written as entryNN.lmp and
    // listed in the index.
    for (unsigned i = 0; i < 15; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "entry%02u.lmp", i);
        EXPECT_EQ(pakfix::LumpBytes(q1, demo1, i), ReadFile(box / ("lumps/" + std::string(name)))) << name;
        index += "+ " + std::string(name) + " = " + name + "\n";
    }
    EXPECT_EQ(index + "END BSP\n", ReadFile(box / "lumps/Index.txt"));

    // With a lump number only that lump is written, besides Index.txt.
    r = box.Run({"unlump", "sample.pak:demo1.bsp", "-C", "one", "0"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ((std::vector<std::string>{"Index.txt", "entry00.lmp"}), testutil::ListDir(box / "one"));
}

// Every command runs on a map of each fixture form; SCOPED_TRACE names the form on any failure.
TEST(PakbspForms, EveryCommandOnEveryForm) {
    for (const pakfix::Form& form : pakfix::Forms()) {
        SCOPED_TRACE(form.what);
        Sandbox box;
        const std::string map = pakfix::Map(form, kText);
        // Index of the entities lump in this form's directory.
        const unsigned e = form.entities;
        WriteFile(box / "m.bsp", map);

        RunResult r = box.Run({"lumps", "m.bsp"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("m.bsp: " + form.name + ", " + std::to_string(form.lumps) + " lumps\n",
                  r.out.substr(0, r.out.find('\n') + 1));
        // The directory row of the entities lump; its size is the text plus its NUL. The leading
        // newline anchors the match to the start of a row.
        char entities[64];
        std::snprintf(entities, sizeof entities, "\n%3u  0x%08x  %6zu   (entry%02u)\n", e,
                      pakfix::Directory(form, map)[e].offset, kText.size() + 1, e);
        EXPECT_NE(std::string::npos, r.out.find(entities)) << r.out;

        r = box.Run({"entities", "m.bsp"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kText, r.out);
        r = box.Run({"entities", "m.bsp", "-o", "m.ent"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.out + r.err);
        EXPECT_EQ(kText, ReadFile(box / "m.ent"));

        r = box.Run({"unlump", "m.bsp", "-C", "l"});
        EXPECT_EQ(0, r.status);
        // One file per lump plus Index.txt.
        EXPECT_EQ(form.lumps + 1, testutil::ListDir(box / "l").size());
        char name[32];
        std::snprintf(name, sizeof name, "l/entry%02u.lmp", e);
        // The unlumped entities file keeps the NUL that the entities command leaves out.
        EXPECT_EQ(kText + '\0', ReadFile(box / name));
        // The highest lump that is not the entities lump: with 15 lumps and e = 14 it is 13, with
        // e = 0 it is 14.
        const unsigned last = form.lumps - 1 == e ? form.lumps - 2 : form.lumps - 1;
        std::snprintf(name, sizeof name, "l/entry%02u.lmp", last);
        EXPECT_EQ(pakfix::Lump(last), ReadFile(box / name));

        // The same text back gives the same map, byte for byte.
        r = box.Run({"entities", "m.bsp", "--replace", "m.ent"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.out + r.err);
        // Putting back the same text must rewrite the map byte for byte.
        EXPECT_EQ(map, ReadFile(box / "m.bsp"));

        // Longer, into another file; the map itself stays. Source's game
        // lump holds offsets from the start of the file and may not move:
        // there the text goes to the end of the file.
        const std::string longer = kText + "{\n\"classname\" \"light\"\n}\n";
        WriteFile(box / "long.ent", longer);
        r = box.Run({"entities", "m.bsp", "--replace", "long.ent", "-o", "long.bsp"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.out + r.err);
        // With -o the input map is left unchanged.
        EXPECT_EQ(map, ReadFile(box / "m.bsp"));
        const std::string grown = ReadFile(box / "long.bsp");
        EXPECT_EQ(longer + '\0', pakfix::LumpBytes(form, grown, e));
        for (unsigned i = 0; i < form.lumps; ++i) {
            if (i == e) continue;
            EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, grown, i)) << i;
            // Every other lump must start on a 4-byte boundary, moved or not.
            EXPECT_EQ(0u, pakfix::Directory(form, grown)[i].offset % 4) << i;
            // Where the form's entry kind is not Plain, no other lump may move; Plain forms may
            // have lumps shifted.
            if (form.entry != pakfix::Entry::Plain) {
                EXPECT_EQ(pakfix::Directory(form, map)[i].offset, pakfix::Directory(form, grown)[i].offset) << i;
            }
        }
        r = box.Run({"entities", "long.bsp"});
        EXPECT_EQ(longer, r.out);

        // Shorter, in place: the layout of the file is kept.
        WriteFile(box / "short.ent", "{\n}\n");
        r = box.Run({"entities", "m.bsp", "--replace", "short.ent"});
        EXPECT_EQ(0, r.status) << r.err;
        const std::string shrunk = ReadFile(box / "m.bsp");
        // The shorter text is written in place, so the file keeps its size.
        EXPECT_EQ(map.size(), shrunk.size());
        EXPECT_EQ(std::string("{\n}\n") + '\0', pakfix::LumpBytes(form, shrunk, e));
        for (unsigned i = 0; i < form.lumps; ++i) {
            if (i == e) continue;
            EXPECT_EQ(pakfix::Directory(form, map)[i].offset, pakfix::Directory(form, shrunk)[i].offset) << i;
            EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, shrunk, i)) << i;
        }
    }
}

TEST(PakbspForms, ReplaceInsideAnArchiveKeepsEveryOtherEntry) {
    // In this form the entities lump is lump 0, as the checks on lumps 0 and 1 onwards below rely
    // on.
    const pakfix::Form& q3 = pakfix::Forms()[5];
    const std::vector<testutil::PackEntry> entries = {
        {"readme.txt", "hello"},
        {"maps/a.bsp", pakfix::Map(q3, kText)},
        {"maps/b.bsp", pakfix::Map(pakfix::Forms()[1], kText)},
    };
    const std::string longer = kText + "{\n\"classname\" \"info_null\"\n}\n";
    // Each pass covers one way of writing: over the archive itself, or to y.pak through -o.
    for (bool inplace : {true, false}) {
        SCOPED_TRACE(inplace);
        Sandbox box;
        const std::string pak = testutil::Pack(entries);
        WriteFile(box / "x.pak", pak);
        WriteFile(box / "new.ent", longer);
        std::vector<std::string> args = {"entities", "x.pak:maps/a.bsp", "--replace", "new.ent"};
        if (!inplace) args.insert(args.end(), {"-o", "y.pak"});
        RunResult r = box.Run(args);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.out + r.err);
        if (!inplace) {
            // Written elsewhere, the source archive must stay byte for byte as it was.
            EXPECT_EQ(pak, ReadFile(box / "x.pak"));
        }
        const auto got = pakfix::Entries(ReadFile(box / (inplace ? "x.pak" : "y.pak")));
        // ASSERT, not EXPECT, so that got[1] and got[2] are only read when three entries are
        // present.
        ASSERT_EQ(3u, got.size());
        // Entries keep their order and untouched entries keep their data; only a.bsp changes.
        EXPECT_EQ((pakfix::Stored{"readme.txt", "hello"}), got[0]);
        EXPECT_EQ((pakfix::Stored{"maps/b.bsp", entries[2].data}), got[2]);
        EXPECT_EQ("maps/a.bsp", got[1].name);
        EXPECT_EQ(longer + '\0', pakfix::LumpBytes(q3, got[1].data, 0));
        for (unsigned i = 1; i < q3.lumps; ++i) EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(q3, got[1].data, i));

        // The rewritten archive must be readable again, with the entry found by its base name.
        r = box.Run({"entities", std::string(inplace ? "x" : "y") + ".pak:a.bsp"});
        EXPECT_EQ(longer, r.out);
    }
}

// --replace edits the user's map or archive, which stays the same file as
// an ordinary overwrite would keep it: a map with another hard link is
// written in place, so both names show the new map, and so is an archive
// the user may write in a folder the user may not.
TEST(PakbspForms, ReplaceWritesInPlaceWhereARenameWouldNotKeepTheFile) {
    const pakfix::Form& form = pakfix::Forms()[0];
    const std::string longer = kText + "{\n\"classname\" \"info_null\"\n}\n";
    Sandbox box;
    WriteFile(box / "m.bsp", pakfix::Map(form, kText));
    // A second name for the same file: if the replace wrote a new file and renamed it over m.bsp,
    // other.bsp would keep the old map.
    std::filesystem::create_hard_link(box / "m.bsp", box / "other.bsp");
    WriteFile(box / "new.ent", longer);
    RunResult r = box.Run({"entities", "m.bsp", "--replace", "new.ent"});
    EXPECT_EQ(0, r.status) << r.err;
    const std::string edited = ReadFile(box / "m.bsp");
    EXPECT_EQ(longer + '\0', pakfix::LumpBytes(form, edited, 0));
    EXPECT_EQ(edited, ReadFile(box / "other.bsp"));

#ifndef _WIN32
    // Root may write anywhere: the program then runs as an ordinary user,
    // who may enter the sandbox and write the archive but not its folder.
    WriteFile(box / "ro/x.pak",
              testutil::Pack({{"readme.txt", "hello"}, {"maps/a.bsp", pakfix::Map(form, kText)}}));
    std::vector<std::string> args = {"entities", "ro/x.pak:maps/a.bsp", "--replace", "new.ent"};
    std::string exe = PAKBSP_EXE;
    // Root may create files even in a read-only folder, so the program is run through setpriv as
    // user 65534 instead.
    if (geteuid() == 0) {
        // The outer and working folders must be enterable by that user.
        for (const std::string& open : {box.outside(), box.work()})
            ASSERT_EQ(0, chmod(open.c_str(), 0755));
        // The user may write the archive but not its folder, which stays root's.
        ASSERT_EQ(0, chown((box / "ro/x.pak").c_str(), 65534, 65534));
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
        exe = "/usr/bin/setpriv";
    } else {
        // Without root, clearing the folder's write bits stops new names in it while x.pak stays
        // writable.
        ASSERT_EQ(0, chmod((box / "ro").c_str(), 0555));
    }
    r = testutil::Run(exe, args, box.work());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out + r.err);
    const auto got = pakfix::Entries(ReadFile(box / "ro/x.pak"));
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ((pakfix::Stored{"readme.txt", "hello"}), got[0]);
    EXPECT_EQ(longer + '\0', pakfix::LumpBytes(form, got[1].data, 0));
    // Nothing else appears in the folder: the archive was rewritten as the same file.
    EXPECT_EQ(std::vector<std::string>{"x.pak"}, testutil::ListDir(box / "ro"));
#endif  // no folder that takes no new names on Windows
}

// Usage errors exit with status 2, print the message and the whole usage text on standard error,
// and print nothing on standard output.
TEST(PakbspCommandLine, HelpVersionAndUsageErrors) {
    Sandbox box;
    RunResult r = box.Run({"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kUsage +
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
                  "  --version  the version\n",
              r.out);
    EXPECT_EQ("", r.err);
    // --version is answered even when the command that follows lacks its archive.
    r = box.Run({"--version", "list"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("pakbsp (enttools) " ENTTOOLS_VERSION "\n", r.out);

    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no command given"},
        {{"unpack", "x.pak"}, "unknown command unpack"},
        {{"list"}, "list takes one archive"},
        {{"list", "a.pak", "b.pak"}, "list takes one archive"},
        {{"list", "-C", "d", "a.pak"}, "list takes no option -C"},
        {{"lumps", "-C", "x", "m.bsp"}, "lumps takes no option -C"},
        {{"create", "a.pak", "-k", "f"}, "create takes no option -k"},
        {{"extract"}, "extract needs an archive"},
        {{"extract", "a.pak", "-C"}, "-C needs a value"},
        {{"create", "a.pak"}, "create needs files or --index"},
        {{"create", "a.pak", "--index", "i.txt", "f"}, "create --index takes no files and no -C"},
        {{"unlump", "m.bsp", "x"}, "a lump number is digits only: x"},
        {{"unlump", "m.bsp", "1", "2"}, "unlump takes a map and at most one lump number"},
        {{"entities", "m.bsp", "--index", "i"}, "entities takes no option --index"},
        {{"entities", "m.bsp", "-o", ""}, "-o needs a value"},
        {{"entities", "m.bsp", "-o", "a.ent", "-o", "b.ent"}, "-o given twice"},
        {{"entities", "m.bsp", "--replace", "a.ent", "--replace", "b.ent"}, "--replace given twice"},
    };
    for (const auto& [args, message] : cases) {
        r = box.Run(args);
        EXPECT_EQ(2, r.status) << message;
        EXPECT_EQ("pakbsp: " + message + "\n" + kUsage, r.err);
        EXPECT_EQ("", r.out);
    }
    // No usage error leaves any file in the working folder.
    EXPECT_EQ(std::vector<std::string>{}, box.Files());
}

// Output cut short by a full disk fails the run and says so once.
TEST(PakbspCommandLine, FailedWriteOfStandardOutputFails) {
    Sandbox box;
    MakeSample(box);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--version"}, "pakbsp: standard output: cannot write: "},
        {{"list", "sample.pak"}, "pakbsp: standard output: cannot write: "},
        {{"lumps", "sample.pak:start.bsp"}, "pakbsp: standard output: cannot write: "},
    };
    for (const auto& [args, message] : cases) {
        // The program runs with standard output that fails on write.
        RunResult r = testutil::RunWithFailingOutput(PAKBSP_EXE, args, box.work());
        EXPECT_EQ(1, r.status) << args[0];
        // The expected text stops at "cannot write: "; the rest of the line is left to
        // IsFailedOutputLine to check.
        EXPECT_TRUE(testutil::IsFailedOutputLine(r.err, message)) << args[0] << ": " << r.err;
    }
}

}  // namespace
