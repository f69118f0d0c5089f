// Damaged archives and maps, names that try to escape, and outputs that
// cannot be written: one line on standard error, status 1, no output file,
// nothing written outside the chosen folder, originals untouched.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "mapfixtures.h"
#include "testutil.h"

namespace {

using pake2e::ExpectOneError;
using pake2e::Sandbox;
using testutil::Bytes;
using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

// The one-block entities text used as the entity lump of every map built here, and the text a
// successful run must give back whole.
const std::string kText = "{\n\"classname\" \"worldspawn\"\n}\n";

// Each damaged archive goes through all six commands that read one, and every run must end with
// one error naming x.pak, add nothing to the sandbox and leave x.pak byte for byte as written.
TEST(PakbspHostile, DamagedArchivesAreRefusedWhole) {
    const std::string map = testutil::Bsp29(kText);
    const auto size = static_cast<std::uint32_t>(map.size());
    // The directory sits right after the 12-byte header ("PACK" and two 32-bit numbers) and the
    // map, so a 100-byte map puts it at offset 112.
    const std::uint32_t dir = 12 + size;
    // Builds a header, the map at offset 12, then one directory entry of a 56-byte name and two
    // 32-bit numbers, 64 bytes in all; each parameter lets a case damage one field.
    auto pak = [&](std::uint32_t dirofs, std::uint32_t dirlen, std::uint32_t entofs, std::uint32_t entlen) {
        return Bytes().Raw("PACK").U32(dirofs).U32(dirlen).Raw(map).Name("maps/a.bsp", 56).U32(entofs).U32(entlen).b;
    };
    // The whole file's length with its single 64-byte entry, as the refusals quote it.
    const std::string len = std::to_string(dir + 64);
    struct Case {
        const char* what;
        std::string bytes, message;
    };
    // Names are quoted with backslashes (maps\a.bsp) though stored with a slash; the two cases
    // near 2^32 hold offsets whose 32-bit sum with the size would wrap to a small number, and they
    // still expect the past-the-end refusal.
    const Case cases[] = {
        {"empty file", "", "not a PACK archive"},
        {"header cut short", "PACK\x01\x02", "PACK header cut short (6 bytes of 12)"},
        {"another magic", "WAD2" + std::string(20, '\0'), "not a PACK archive"},
        {"empty directory", pak(dir, 0, 12, size), "the directory holds no entry"},
        {"directory past the end", pak(dir + 1, 64, 12, size),
         "the directory (offset " + std::to_string(dir + 1) + ", size 64) runs past the end of the file (" + len + " bytes)"},
        {"directory offset near 2^32", pak(0xFFFFFFF0u, 64, 12, size),
         "the directory (offset 4294967280, size 64) runs past the end of the file (" + len + " bytes)"},
        {"entry past the end", pak(dir, 64, 12, size + 65),
         "entry 0 (maps\\a.bsp, offset 12, size " + std::to_string(size + 65) + ") runs past the end of the file (" + len + " bytes)"},
        {"entry offset near 2^32", pak(dir, 64, 0xFFFFFFFFu, 2),
         "entry 0 (maps\\a.bsp, offset 4294967295, size 2) runs past the end of the file (" + len + " bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        WriteFile(box / "x.pak", c.bytes);
        WriteFile(box / "keep.ent", "keep");
        // Besides the readers, these runs would write out/, out.ent or a replaced keep.ent, so the
        // listing check below shows that a refusal leaves no partial output.
        const std::vector<std::vector<std::string>> runs = {
            {"list", "x.pak"},
            {"extract", "x.pak", "-C", "out"},
            {"lumps", "x.pak:a.bsp"},
            {"unlump", "x.pak:a.bsp", "-C", "out"},
            {"entities", "x.pak:a.bsp", "-o", "out.ent"},
            {"entities", "x.pak:a.bsp", "--replace", "keep.ent"},
        };
        for (const auto& args : runs) {
            ExpectOneError(box.Run(args), "x.pak: " + c.message);
            EXPECT_EQ((std::vector<std::string>{"keep.ent", "x.pak"}), box.Files()) << args[0];
            EXPECT_EQ(c.bytes, ReadFile(box / "x.pak"));
        }
    }
}

// Every known map form is cut twice: one byte short of its header, and one byte short of its whole
// length, which leaves the last lump hanging past the end.
TEST(PakbspHostile, DamagedMapsAreRefusedWhole) {
    struct Case {
        const char* what;
        std::string bytes, message;
    };
    std::vector<Case> cases;
    for (const pakfix::Form& form : pakfix::Forms()) {
        const std::string map = pakfix::Map(form, kText);
        // The byte count the message says the form needs; the first case keeps one byte fewer.
        const std::size_t header = pakfix::EntryAt(form, form.lumps) + form.after.size();
        cases.push_back({form.what, map.substr(0, header - 1),
                         "map header cut short (" + std::to_string(header - 1) + " bytes, " + form.name +
                             " needs " + std::to_string(header) + ")"});
        // Dropping the final byte shortens only a lump that ends exactly at the end of the map.
        std::string cut = map.substr(0, map.size() - 1);
        const auto last = pakfix::Directory(form, map);
        unsigned at = 0;
        // Finds that lump; if several end there, the loop keeps the highest index, and at stays 0
        // if none does.
        for (unsigned i = 0; i < form.lumps; ++i)
            if (last[i].offset + last[i].size == map.size()) at = i;
        cases.push_back({form.what, cut,
                         "lump " + std::to_string(at) + " (offset " + std::to_string(last[at].offset) + ", size " +
                             std::to_string(last[at].size) + ") runs past the end of the map (" +
                             std::to_string(cut.size()) + " bytes)"});
    }
    std::string wrapped = testutil::Bsp29(kText);
    // Bytes 4 to 11 hold lump 0's offset and size, as the expected message shows; 0xFFFFFFFF plus
    // 2 wraps to 1 in 32 bits, so a wrapped sum would seem to fit.
    wrapped.replace(4, 8, Bytes().U32(0xFFFFFFFFu).U32(2).b);
    cases.push_back({"lump offset near 2^32", wrapped,
                     "lump 0 (offset 4294967295, size 2) runs past the end of the map (" + std::to_string(wrapped.size()) + " bytes)"});
    // Twelve zero bytes match no form and report version 0.
    cases.push_back({"zeros", std::string(12, '\0'), "not a map of a known form (first bytes version 0)"});
    // An IBSP header whose version is missing from the list the message quotes.
    cases.push_back({"IBSP of a version no row has", testutil::Ibsp(kText, 49),
                     "IBSP version 49 is not a known map form (known: 38, 41, 43-48 and 666)"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        WriteFile(box / "m.bsp", c.bytes);
        WriteFile(box / "keep.ent", "keep");
        const std::vector<std::vector<std::string>> runs = {
            {"lumps", "m.bsp"},
            {"unlump", "m.bsp", "-C", "out"},
            {"entities", "m.bsp", "-o", "out.ent"},
            {"entities", "m.bsp", "--replace", "keep.ent"},
        };
        for (const auto& args : runs) {
            ExpectOneError(box.Run(args), "m.bsp: " + c.message);
            EXPECT_EQ((std::vector<std::string>{"keep.ent", "m.bsp"}), box.Files()) << args[0];
            EXPECT_EQ(c.bytes, ReadFile(box / "m.bsp"));
        }
        // The same map inside an archive: the error names the entry.
        WriteFile(box / "x.pak", testutil::Pack({{"maps/m.bsp", c.bytes}}));
        ExpectOneError(box.Run({"entities", "x.pak:m.bsp"}), "x.pak:m.bsp: " + c.message);
    }
}

// Every prefix of a good archive and map: a clean refusal or a whole result,
// never a crash, and never a partial output file.
TEST(PakbspHostile, TruncatedAtEveryByte) {
    // The fifth form in the fixtures' table, built with the same entities text.
    const pakfix::Form& q2 = pakfix::Forms()[4];
    const std::string map = pakfix::Map(q2, kText);
    const std::string pak = testutil::Pack({{"a.txt", "abc"}, {"maps/m.bsp", map}});
    Sandbox box;
    // Steps of 3 bytes keep the runs few; every prefix is shorter than the archive, and either
    // outcome is allowed, but nothing in between.
    for (std::size_t n = 0; n < pak.size(); n += 3) {
        SCOPED_TRACE(n);
        WriteFile(box / "x.pak", pak.substr(0, n));
        RunResult r = box.Run({"entities", "x.pak:m.bsp", "-o", "out.ent"});
        // Any status other than 0 or 1, such as one from a crash, stops the test here.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << ": " << r.err;
        if (r.status == 1) {
            // rfind at position 0 tests that the error starts with the program and archive name.
            EXPECT_EQ(0u, r.err.rfind("pakbsp: x.pak", 0)) << r.err;
            // Exactly one line feed: a single line of error.
            EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n'));
            EXPECT_FALSE(testutil::FileExists(box / "out.ent"));
        } else {
            EXPECT_EQ(kText, ReadFile(box / "out.ent"));
        }
        // Removed each time so that a later run is judged on its own file, not one left by an
        // earlier success.
        std::filesystem::remove(box / "out.ent");
    }
    // Every byte of the header, then a step through the lumps.
    for (std::size_t n = 0; n < map.size(); n += n < q2.head.size() + 8 * q2.lumps + 8 ? 1 : 5) {
        SCOPED_TRACE(n);
        WriteFile(box / "m.bsp", map.substr(0, n));
        RunResult r = box.Run({"entities", "m.bsp"});
        // The step goes one byte at a time through the header and 8 bytes per lump plus 8 more,
        // then 5 at a time; each prefix is shorter than the map, so each must be refused.
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(0u, r.err.rfind("pakbsp: m.bsp: ", 0)) << r.err;
        EXPECT_EQ("", r.out);
    }
}

// Each unsafe or clashing name is skipped with its own line on standard error and status 1, while
// the sound entries are still written.
TEST(PakbspHostile, NamesThatWouldLeaveTheFolderAreSkipped) {
    Sandbox box;
    // Outside the chosen folder, out/, but inside the sandbox.
    std::filesystem::create_directories(box / "victim");
    WriteFile(box / "victim.txt", "precious");
    std::filesystem::create_directories(box / "out");
#ifdef _WIN32
    // No symbolic links to meet here (Wine makes none); names that Windows
    // would store as another file, or not as a file at all, in their place.
    const char* const link_or_device = "nul.txt";
    const char* const clobber_or_stream = "victim.txt:stream";
#else
    // Links inside out/ that point outside it; writing through either would change victim or
    // victim.txt.
    std::filesystem::create_symlink(box / "victim", box / "out/link");
    std::filesystem::create_symlink(box / "victim.txt", box / "out/clobber.txt");
    const char* const link_or_device = "link/through.txt";
    const char* const clobber_or_stream = "clobber.txt";
#endif
    // "ok/good.txt" comes twice and "ok" is needed as its folder, so "ok" and the second copy are
    // refused whatever their order; "Index.txt" is the name the index is written under.
    WriteFile(box / "x.pak", testutil::Pack({
                                 {"../escape.txt", "1"},
                                 {"/tmp/absolute.txt", "2"},
                                 {"ok/good.txt", "good"},
                                 {"maps\\..\\..\\up.txt", "3"},
                                 {link_or_device, "4"},
                                 {clobber_or_stream, "5"},
                                 {"c:\\drive.txt", "6"},
                                 {"ok", "7"},
                                 {"ok/good.txt", "8"},
                                 {"Index.txt", "9"},
                                 {"new\nline", "10"},
                                 {"last.txt", "last"},
                             }));
    RunResult r = box.Run({"extract", "x.pak", "-C", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    // Names are shown with backslashes, and the line feed inside a name as "?", so that each
    // refusal stays on one line.
    const std::string refused =
        "pakbsp: x.pak: \"..\\escape.txt\": name climbs out of the folder with \"..\"; skipped\n"
        "pakbsp: x.pak: \"\\tmp\\absolute.txt\": absolute name; skipped\n"
        "pakbsp: x.pak: \"maps\\..\\..\\up.txt\": name climbs out of the folder with \"..\"; skipped\n"
#ifdef _WIN32
        "pakbsp: x.pak: \"nul.txt\": name of a device on Windows; skipped\n"
        "pakbsp: x.pak: \"victim.txt:stream\": name holds a character that Windows keeps out "
        "of file names; skipped\n"
#else
        "pakbsp: x.pak: \"link\\through.txt\": out/link is a symbolic link; skipped\n"
        "pakbsp: x.pak: \"clobber.txt\": out/clobber.txt is a symbolic link; skipped\n"
#endif
        "pakbsp: x.pak: \"c:\\drive.txt\": name with a drive; skipped\n"
        "pakbsp: x.pak: \"ok\": another entry needs it as a folder; skipped\n"
        "pakbsp: x.pak: \"ok\\good.txt\": a second entry of that name; skipped\n"
        "pakbsp: x.pak: \"Index.txt\": the index file's name; skipped\n"
        "pakbsp: x.pak: \"new?line\": name holds a control character; skipped\n";
    EXPECT_EQ(refused, r.err);
    EXPECT_EQ("good", ReadFile(box / "out/ok/good.txt"));
    EXPECT_EQ("last", ReadFile(box / "out/last.txt"));
    // The index lists only the entries written, in archive order.
    EXPECT_EQ("BEGIN PACK\n+ ok\\good.txt = ok\\good.txt\n+ last.txt = last.txt\nEND PACK\n",
              ReadFile(box / "out/Index.txt"));
    EXPECT_EQ("precious", ReadFile(box / "victim.txt"));
    EXPECT_TRUE(testutil::ListDir(box / "victim").empty());
    // Nothing appeared at the sandbox's top level from the escaping or absolute names.
    EXPECT_EQ((std::vector<std::string>{"out", "victim", "victim.txt", "x.pak"}), box.Files());
}

TEST(PakbspHostile, OutputsThatCannotBeWritten) {
    Sandbox box;
    const std::string map = testutil::Bsp29(kText);
    WriteFile(box / "m.bsp", map);
    WriteFile(box / "x.pak", testutil::Pack({{"a.txt", "abc"}}));
    WriteFile(box / "plain", "plain");
    std::filesystem::create_directories(box / "idx");
#ifdef _WIN32
    // No symbolic link for Index.txt (Wine makes none): a folder of that name.
    std::filesystem::create_directories(box / "idx/Index.txt");
    // With no link to meet on Windows, a folder named Index.txt stands in the index file's way.
    const std::string idx_refusal = "idx: idx/Index.txt is a folder; nothing written";
#else
    std::filesystem::create_symlink(box / "elsewhere", box / "idx/Index.txt");
    const std::string idx_refusal = "idx: idx/Index.txt is a symbolic link; nothing written";
#endif

    // A plain file where the folder should be is named as the culprit, even when it is only a
    // parent of that folder.
    ExpectOneError(box.Run({"extract", "x.pak", "-C", "plain"}), "plain: not a folder");
    ExpectOneError(box.Run({"unlump", "m.bsp", "-C", "plain"}), "plain: not a folder");
    ExpectOneError(box.Run({"extract", "x.pak", "-C", "plain/sub"}), "plain: not a folder");
    ExpectOneError(box.Run({"unlump", "m.bsp", "-C", "plain/sub"}), "plain: not a folder");
    // Extract refuses to write its index through a link or into a folder, and writes nothing at
    // all.
    ExpectOneError(box.Run({"extract", "x.pak", "-C", "idx"}), idx_refusal);
    ExpectOneError(box.Run({"entities", "m.bsp", "-o", "nofolder/m.ent"}),
                   "nofolder/m.ent: cannot write: No such file or directory");
    ExpectOneError(box.Run({"entities", "m.bsp", "-o", "idx"}), "idx: cannot write: Is a directory");
    ExpectOneError(box.Run({"create", "nofolder/n.pak", "-C", ".", "plain"}),
                   "nofolder/n.pak: cannot write: No such file or directory");
    EXPECT_EQ("plain", ReadFile(box / "plain"));
    // idx still holds only what the test put there.
    EXPECT_EQ((std::vector<std::string>{"Index.txt"}), testutil::ListDir(box / "idx"));
    EXPECT_EQ((std::vector<std::string>{"idx", "m.bsp", "plain", "x.pak"}), box.Files());

    // A folder the user may not write (root may write anywhere; Windows
    // has no such folder that the tests could make without its access rules).
#ifndef _WIN32
    if (geteuid() != 0) {
        std::filesystem::create_directories(box / "ro");
        // Mode 0555 allows reading and entering the folder but not writing in it.
        chmod((box / "ro").c_str(), 0555);
        // The message names the file it tried to write inside the folder.
        ExpectOneError(box.Run({"extract", "x.pak", "-C", "ro"}), "ro/a.txt: cannot write: Permission denied");
        // The folder it may not make is named, with the reason.
        ExpectOneError(box.Run({"extract", "x.pak", "-C", "ro/new"}),
                       "ro/new: cannot make the folder: Permission denied");
        WriteFile(box / "m.ent", kText);
        // Replacing with -o writes the new map to the given path, so the refusal names that path.
        ExpectOneError(box.Run({"entities", "m.bsp", "--replace", "m.ent", "-o", "ro/m.bsp"}),
                       "ro/m.bsp: cannot write: Permission denied");
    }
#endif
}

// A lump's file name that is already a symbolic link is skipped, and the other lumps are written.
TEST(PakbspHostile, UnlumpSkipsALumpFileThatIsALink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
#endif
    Sandbox box;
    const pakfix::Form& form = pakfix::Forms()[0];
    WriteFile(box / "m.bsp", pakfix::Map(form, kText));
    WriteFile(box / "target", "precious");
    std::filesystem::create_directories(box / "l");
    // entry03.lmp is the file name lump 3 gets, so the link sits in its place.
    std::filesystem::create_symlink(box / "target", box / "l/entry03.lmp");
    RunResult r = box.Run({"unlump", "m.bsp", "-C", "l"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: m.bsp: \"entry03.lmp\": l/entry03.lmp is a symbolic link; skipped\n", r.err);
    EXPECT_EQ("precious", ReadFile(box / "target"));
    EXPECT_EQ(pakfix::Lump(4), ReadFile(box / "l/entry04.lmp"));
    // The count includes the link, left in place, and Index.txt.
    EXPECT_EQ(16u, testutil::ListDir(box / "l").size());
    // The refused lump is left out of the index.
    const std::string index = ReadFile(box / "l/Index.txt");
    EXPECT_EQ(std::string::npos, index.find("entry03"));
    // The index runs in lump order and goes straight from entry02 to what follows it.
    EXPECT_EQ(0u, index.rfind("BEGIN BSP\n+ entry00.lmp = entry00.lmp\n+ entry01.lmp = entry01.lmp\n+ entry02.lmp", 0));
}

TEST(PakbspHostile, ReplaceAndCreateRefuseBadInputAndKeepTheOriginal) {
    Sandbox box;
    const std::string map = testutil::Bsp29(kText);
    WriteFile(box / "m.bsp", map);
    // "nul.ent" would be the NUL device on Windows.
    WriteFile(box / "zero.ent", std::string("{\n\"a\" \"b\0\"\n}\n", 14));
    // 56 bytes is the longest entry name accepted; 57 is one too many.
    WriteFile(box / "f/" + std::string(56, 'n'), "56");
    WriteFile(box / "f/" + std::string(57, 'n'), "57");
#ifndef _WIN32
    // A named pipe: it exists, but it is not a plain file.
    mkfifo((box / "fifo").c_str(), 0600);
#endif
    // One file where letter case does not count, and then it holds "a".
    WriteFile(box / "f/A.TXT", "A");
    // Where letter case counts these are two files; elsewhere the second write lands on the first.
    WriteFile(box / "f/a.txt", "a");

    ExpectOneError(box.Run({"entities", "m.bsp", "--replace", "zero.ent"}), "zero.ent: line 2: holds a NUL byte: not an entities text");
    ExpectOneError(box.Run({"entities", "m.bsp", "--replace", "none.ent"}), "none.ent: cannot read: No such file or directory");
    ExpectOneError(box.Run({"entities", "none.bsp"}), "none.bsp: cannot open: No such file or directory");
    // None of the three failures touched the map.
    EXPECT_EQ(map, ReadFile(box / "m.bsp"));

    ExpectOneError(box.Run({"create", "n.pak", "-C", "f", std::string(57, 'n')}),
                   "f/" + std::string(57, 'n') + ": entry name \"" + std::string(57, 'n') + "\" is longer than 56 bytes");
    // Names are compared without regard to letter case: a.txt and A.TXT count as one, even where
    // they are two files.
    ExpectOneError(box.Run({"create", "n.pak", "-C", "f", "a.txt", "A.TXT"}), "f/A.TXT: entry name \"A.TXT\" given twice");
    ExpectOneError(box.Run({"create", "n.pak", "-C", "f", "a.txt", "gone.txt"}), "f/gone.txt: cannot open: No such file or directory");
    ExpectOneError(box.Run({"create", "n.pak", "../m.bsp"}), "../m.bsp: an entry name may not hold \"..\"");
#ifndef _WIN32
    // Refused before reading, since a pipe could block the run.
    ExpectOneError(box.Run({"create", "n.pak", "-C", ".", "fifo"}), "./fifo: not a plain file");
#endif
    // A folder adds its files, whose names then clash; where letter case
    // does not count, the folder holds one of them, and the name too long.
#ifndef _WIN32
    ExpectOneError(box.Run({"create", "n.pak", "-C", ".", "f"}), "./f/a.txt: entry name \"f/a.txt\" given twice");
#else
    // The folder's prefix "f/" makes the 56-byte name 58 bytes long, so here it is the length that
    // is refused.
    ExpectOneError(box.Run({"create", "n.pak", "-C", ".", "f"}),
                   "./f/" + std::string(56, 'n') + ": entry name \"f/" + std::string(56, 'n') + "\" is longer than 56 bytes");
#endif
    // Names read from an index are held to the same rules as names given on the command line.
    WriteFile(box / "bad/Index.txt", "BEGIN PACK\n+ ../m.bsp = ../m.bsp\nEND PACK\n");
    ExpectOneError(box.Run({"create", "n.pak", "--index", "bad/Index.txt"}),
                   "bad/Index.txt: line 2: an entry name may not hold \"..\"");
    // A missing END PACK is reported at the line that opened the block.
    WriteFile(box / "bad/Index.txt", "BEGIN PACK\n+ x = x\n");
    ExpectOneError(box.Run({"create", "n.pak", "--index", "bad/Index.txt"}), "bad/Index.txt: line 1: the block has no END PACK");
    EXPECT_FALSE(testutil::FileExists(box / "n.pak"));

    // An existing archive is replaced only by a whole new one.
    WriteFile(box / "n.pak", "old");
    // The archive is replaced only once all of it can be built, so a failure leaves the old file.
    ExpectOneError(box.Run({"create", "n.pak", "-C", "f", "a.txt", "gone.txt"}), "f/gone.txt: cannot open: No such file or directory");
    EXPECT_EQ("old", ReadFile(box / "n.pak"));
    // A name of exactly 56 bytes is accepted.
    RunResult r = box.Run({"create", "n.pak", "-C", "f", std::string(56, 'n'), "a.txt"});
    EXPECT_EQ(0, r.status) << r.err;
    // Entries are stored in the order they were given.
    EXPECT_EQ((std::vector<pakfix::Stored>{{std::string(56, 'n'), "56"}, {"a.txt", "a"}}), pakfix::Entries(ReadFile(box / "n.pak")));
#ifdef _WIN32
    EXPECT_EQ((std::vector<std::string>{"bad", "f", "m.bsp", "n.pak", "zero.ent"}), box.Files());
#else
    EXPECT_EQ((std::vector<std::string>{"bad", "f", "fifo", "m.bsp", "n.pak", "zero.ent"}), box.Files());
#endif
}

}  // namespace
