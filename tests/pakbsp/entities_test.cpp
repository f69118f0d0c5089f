// pakbsp entities and entities --replace where data was lost or damaged:
// replacement texts that would wipe or break a map, outputs that are the
// input or no file at all, BSPX lumps behind the last lump, lumps padded
// with NULs, Source's compressed entities, and the memory a large map costs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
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

const std::string kText = "{\n\"classname\" \"worldspawn\"\n\"message\" \"Fixture\"\n}\n";

#ifndef _WIN32
// Runs a shell command line in the sandbox, pakbsp as $P.
RunResult Shell(Sandbox& box, const std::string& line) {
    return testutil::Run("/bin/sh", {"-c", "P=\"$0\"; " + line, PAKBSP_EXE}, box.work(), 30);
}
#endif

// `sed ... b.ent > b.ent` leaves an empty file (the shell empties it
// first); putting that in must not wipe the map. No text that is not
// entities goes in: the map, and the archive around it, stay as they were.
TEST(PakbspReplaceText, RefusedTextsLeaveTheMapAndTheArchive) {
    const pakfix::Form& q1 = pakfix::FormNamed("BSP 29");
    const std::string map = pakfix::Map(q1, kText);
    const std::string pak = testutil::Pack({{"readme.txt", "hi"}, {"maps/b.bsp", map}});
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"", "is empty: not an entities text"},
        {"\n  \n", "holds only blanks: not an entities text"},
        {"\"classname\" \"light\"\n", "line 1: text outside the blocks: not an entities text"},
        {kText + "}\n", "line 5: a } closes no block: not an entities text"},
        {"{\n\"classname\" \"light\"\n", "line 1: the block opened here is never closed: not an entities text"},
        {"{\n\"classname\" \"light\n}\n", "line 2: a quote is left open: not an entities text"},
        {"{\n\"a\" \"b\"\n{\n}\n", "line 3: a { opens a block inside the block of line 1: not an entities text"},
        {std::string("{\n\0\n}\n", 6), "line 2: holds a NUL byte: not an entities text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Sandbox box;
        WriteFile(box / "b.bsp", map);
        WriteFile(box / "mod.pak", pak);
        WriteFile(box / "b.ent", c.text);
        for (const char* target : {"b.bsp", "mod.pak:b.bsp"}) {
            RunResult r = box.Run({"entities", target, "--replace", "b.ent"});
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("", r.out);
            EXPECT_EQ("pakbsp: b.ent: " + c.message + "\n", r.err);
        }
        EXPECT_EQ(map, ReadFile(box / "b.bsp"));
        EXPECT_EQ(pak, ReadFile(box / "mod.pak"));
        EXPECT_EQ((std::vector<std::string>{"b.bsp", "b.ent", "mod.pak"}), box.Files());
    }

    // A folder, or a file that cannot be read, is reported as such.
    Sandbox box;
    WriteFile(box / "b.bsp", map);
    std::filesystem::create_directory(box / "dir.ent");
    RunResult r = box.Run({"entities", "b.bsp", "--replace", "dir.ent"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: dir.ent: cannot read: Is a directory\n", r.err);
    EXPECT_EQ(map, ReadFile(box / "b.bsp"));
}

// What the reading programs read as blocks goes in, also from a pipe.
TEST(PakbspReplaceText, TextsTheReadersReadGoIn) {
    const pakfix::Form& q2 = pakfix::FormNamed("IBSP 38");
    Sandbox box;
    WriteFile(box / "m.bsp", pakfix::Map(q2, kText));
    for (const std::string& text : {std::string("{\r\n\"classname\" \"light\"\r\n}\r\n"),
                                    std::string("\n{\n}\n\n{\n// note\n\"a\" \"b\"\n}"), kText + kText}) {
        WriteFile(box / "m.ent", text);
        RunResult r = box.Run({"entities", "m.bsp", "--replace", "m.ent"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(text, box.Run({"entities", "m.bsp"}).out);
    }
#ifndef _WIN32
    RunResult r = Shell(box, "printf '{\\n\"a\" \"piped\"\\n}\\n' | \"$P\" entities m.bsp --replace /dev/stdin");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("{\n\"a\" \"piped\"\n}\n", box.Run({"entities", "m.bsp"}).out);
#endif
}

// The text written over its own map, or its archive, would destroy it:
// refused, however the output names the input (another spelling, a hard or
// a symbolic link). A replaced map may be written over itself; the text it
// is read from may not.
TEST(PakbspOutput, TheInputIsNotTheOutput) {
    Sandbox box;
    const std::string map = pakfix::Map(pakfix::FormNamed("BSP 29"), kText);
    const std::string pak = testutil::Pack({{"maps/e1m1.bsp", map}});
    WriteFile(box / "m.bsp", map);
    WriteFile(box / "pak0.pak", pak);
    WriteFile(box / "m.ent", kText);
    std::filesystem::create_hard_link(box / "m.bsp", box / "hard.bsp");
    std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"entities", "m.bsp", "-o", "m.bsp"}, "m.bsp: is the map being read; nothing written"},
        {{"entities", "m.bsp", "-o", "./m.bsp"}, "./m.bsp: is the map being read; nothing written"},
        {{"entities", "hard.bsp", "-o", "m.bsp"}, "m.bsp: is the map being read; nothing written"},
        {{"entities", "pak0.pak:e1m1.bsp", "-o", "pak0.pak"}, "pak0.pak: is the archive being read; nothing written"},
        {{"entities", "m.bsp", "--replace", "m.ent", "-o", "m.ent"}, "m.ent: is the replacement text; nothing written"},
    };
#ifndef _WIN32  // Wine makes no symbolic links
    std::filesystem::create_symlink("pak0.pak", box / "soft.pak");
    cases.push_back({{"entities", "pak0.pak:e1m1.bsp", "-o", "soft.pak"}, "soft.pak: is the archive being read; nothing written"});
#endif
    for (const auto& [args, message] : cases) {
        RunResult r = box.Run(args);
        EXPECT_EQ(1, r.status) << message;
        EXPECT_EQ("pakbsp: " + message + "\n", r.err);
        EXPECT_EQ("", r.out);
    }
#ifndef _WIN32
    // Standard output appended to the map itself.
    const RunResult appended = Shell(box, "\"$P\" entities m.bsp >> m.bsp");
    EXPECT_EQ(1, appended.status);
    EXPECT_EQ("pakbsp: standard output: is the map being read; nothing written\n", appended.err);
#endif
    EXPECT_EQ(map, ReadFile(box / "m.bsp"));
    EXPECT_EQ(pak, ReadFile(box / "pak0.pak"));
    EXPECT_EQ(kText, ReadFile(box / "m.ent"));

    RunResult r = box.Run({"entities", "m.bsp", "--replace", "m.ent", "-o", "./m.bsp"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(map, ReadFile(box / "m.bsp"));
}

// "-" is standard output; a device, a FIFO or a descriptor's name is
// written as it is, as cat would, never replaced by a file: `-o
// /dev/stdout >> log` appends to the log.
TEST(PakbspOutput, StandardOutputDevicesAndFifos) {
    Sandbox box;
    const std::string map = pakfix::Map(pakfix::FormNamed("IBSP 38"), kText);
    WriteFile(box / "m.bsp", map);
    WriteFile(box / "m.ent", kText);
    WriteFile(box / "x.pak", testutil::Pack({{"maps/m.bsp", map}}));

    RunResult r = box.Run({"entities", "m.bsp", "-o", "-"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kText, r.out);
    r = box.Run({"entities", "m.bsp", "--replace", "m.ent", "-o", "-"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(map == r.out);
#ifndef _WIN32
    r = box.Run({"entities", "m.bsp", "-o", "/dev/null"});
#else
    r = box.Run({"entities", "m.bsp", "-o", "NUL"});
#endif
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);

#ifndef _WIN32
    WriteFile(box / "log", "before\n");
    r = Shell(box, "\"$P\" entities m.bsp -o /dev/stdout >> log && \"$P\" entities m.bsp -o /dev/fd/1 >> log");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("before\n" + kText + kText, ReadFile(box / "log"));

    r = Shell(box, "mkfifo f && { cat f > got & \"$P\" entities m.bsp -o f; s=$?; wait; rm f; exit $s; }");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kText, ReadFile(box / "got"));
#endif

    r = box.Run({"entities", "x.pak:m.bsp", "--replace", "m.ent", "-o", "-"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("pakbsp: standard output: an archive is written to a file only; nothing written\n", r.err);
#ifndef _WIN32
    EXPECT_EQ((std::vector<std::string>{"got", "log", "m.bsp", "m.ent", "x.pak"}), box.Files());
#else
    EXPECT_EQ((std::vector<std::string>{"m.bsp", "m.ent", "x.pak"}), box.Files());
#endif
}

// BSPX lumps lie behind the last lump, found at its 4-aligned end. Quake 2
// compilers put the entities last, so a shorter text moved that end and a
// longer one moved the block without its offsets.
TEST(PakbspBspx, FoundWithTheSameBytesAfterEveryReplace) {
    const std::vector<std::pair<std::string, std::string>> bspx = {
        {"RGBLIGHTING", std::string(30, 'c')}, {"LIGHTINGDIR", std::string(17, 'd')}};
    for (const char* what : {"BSP 29", "IBSP 38"}) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(std::string(what) + (last ? ", entities last" : ""));
            const pakfix::Form& form = pakfix::FormNamed(what);
            Sandbox box;
            const std::string map = pakfix::AddBspx(form, pakfix::Map(form, kText + "\n", {.entitieslast = last}), bspx);
            WriteFile(box / "m.bsp", map);
            for (const std::string& text : {std::string("{\n}\n"), kText + kText + "{\n}\n"}) {
                WriteFile(box / "m.ent", text);
                RunResult r = box.Run({"entities", "m.bsp", "--replace", "m.ent", "-o", "new.bsp"});
                ASSERT_EQ(0, r.status) << r.err;
                const std::string rebuilt = ReadFile(box / "new.bsp");
                EXPECT_EQ(bspx, pakfix::BspxLumps(form, rebuilt));
                EXPECT_EQ(text, box.Run({"entities", "new.bsp"}).out);
            }
        }
    }
}

// A lump padded with several NULs gives its text without any of them, and
// that text goes back in.
TEST(PakbspEntities, EveryNulAtTheEndIsLeftOut) {
    const pakfix::Form& form = pakfix::FormNamed("IBSP 38");
    Sandbox box;
    WriteFile(box / "m.bsp", pakfix::Map(form, kText + std::string(9, '\0')));
    RunResult r = box.Run({"entities", "m.bsp", "-o", "m.ent"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kText, ReadFile(box / "m.ent"));
    r = box.Run({"entities", "m.bsp", "--replace", "m.ent"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kText, box.Run({"entities", "m.bsp"}).out);
}

// Source may store its entities LZMA-compressed: they read as text, and
// go back in uncompressed (the entry's fourth field 0) with every other
// lump as it was; a damaged stream is one error line.
TEST(PakbspSource, CompressedEntities) {
    for (const char* what : {"VBSP 20", "VBSP 21 L4D2"}) {
        SCOPED_TRACE(what);
        const pakfix::Form& form = pakfix::FormNamed(what);
        const auto size = static_cast<std::uint32_t>(kText.size() + 1);
        const std::string map =
            pakfix::Map(form, pakfix::LzmaLump(kText + '\0', false), {.raw = true, .unpacked = size});
        Sandbox box;
        WriteFile(box / "m.bsp", map);
        RunResult r = box.Run({"entities", "m.bsp", "-o", "m.ent"});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kText, ReadFile(box / "m.ent"));
        r = box.Run({"entities", "m.bsp", "--replace", "m.ent", "-o", "plain.bsp"});
        EXPECT_EQ(0, r.status) << r.err;
        const std::string plain = ReadFile(box / "plain.bsp");
        EXPECT_EQ(kText + '\0', pakfix::LumpBytes(form, plain, 0));
        EXPECT_EQ(std::string(4, '\0'), plain.substr(pakfix::EntryAt(form, 0) + 12, 4));
        for (unsigned i = 1; i < form.lumps; ++i) {
            EXPECT_EQ(pakfix::Directory(form, map)[i].offset, pakfix::Directory(form, plain)[i].offset) << i;
            EXPECT_EQ(pakfix::Lump(i), pakfix::LumpBytes(form, plain, i)) << i;
        }
        EXPECT_EQ(map.substr(pakfix::EntryAt(form, 64), 4), plain.substr(pakfix::EntryAt(form, 64), 4));
        EXPECT_EQ(kText, box.Run({"entities", "plain.bsp"}).out);

        std::string damaged = map;
        damaged[pakfix::Directory(form, map)[0].offset + 4] ^= 1;  // the header's unpacked size
        WriteFile(box / "bad.bsp", damaged);
        r = box.Run({"entities", "bad.bsp"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("pakbsp: bad.bsp: the entities lump: the LZMA header's unpacked size (" + std::to_string(size ^ 1) +
                      " bytes) is not the lump directory's (" + std::to_string(size) + ")\n",
                  r.err);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
// A map of a large entities lump passes through in pieces: `entities` and
// a replace of a map file run in the address space of a buffer, a replace
// inside an archive in that of one copy of the map. The limit is set on
// the address space (ulimit -v): a child's peak resident memory counts the
// test's own, shared with it until the program starts. (The sanitizers
// reserve address space by the terabyte; their build does not measure this.)
TEST(PakbspMemory, LargeEntitiesPassInPieces) {
    const pakfix::Form& form = pakfix::FormNamed("BSP 29");
    const std::string block = "{\n\"classname\" \"light\"\n\"origin\" \"128 256 64\"\n\"light\" \"300\"\n}\n";
    std::string text;
    while (text.size() < (48u << 20)) text += block;
    Sandbox box;
    const std::string map = pakfix::Map(form, text);
    WriteFile(box / "m.bsp", map);
    WriteFile(box / "m.pak", testutil::Pack({{"maps/m.bsp", map}}));
    WriteFile(box / "m.ent", text + block);
    const std::string buffer = "ulimit -v 32768; ";
    const std::string copy = "ulimit -v " + std::to_string(32768 + map.size() * 3 / 2 / 1024) + "; ";

    RunResult r = Shell(box, buffer + "exec \"$P\" entities m.bsp -o out.ent");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(text == ReadFile(box / "out.ent"));
    r = Shell(box, buffer + "exec \"$P\" entities m.bsp --replace m.ent -o out.bsp");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(text + block + '\0' == pakfix::LumpBytes(form, ReadFile(box / "out.bsp"), 0));
    r = Shell(box, copy + "exec \"$P\" entities m.pak:m.bsp --replace m.ent -o out.pak");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(ReadFile(box / "out.bsp") == pakfix::Entries(ReadFile(box / "out.pak"))[0].data);
}
#endif

}  // namespace
