#include "dirsearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "testutil.h"

namespace {

std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> names;
    ffblk blk;
    for (int r = findfirst(pattern.c_str(), &blk, 0); r == 0; r = findnext(&blk))
        names.push_back(blk.ff_name);
    // An exhausted search stays exhausted.
    EXPECT_NE(0, findnext(&blk));
    return names;
}

TEST(WildMatch, Cases) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.ent", "e1m1.ent", true},
        {"*.ent", "e1m1.ent.bak", false},
        {"*.ent", ".ent", true},
        {"*.ent", "E1M1.ENT", false},  // case-sensitive, like the file system
        {"e?m1.bsp", "e1m1.bsp", true},
        {"e?m1.bsp", "em1.bsp", false},  // '?' needs exactly one character
        {"*", "anything", true},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},  // needs backtracking past the first b
        {"a*b*c", "aXbYbZ", false},
        {"pak*.pak", "pak0.pak", true},
        {"pak*.pak", "pak10.pak", true},
        {"**.bsp", "x.bsp", true},
        {"verylongname_beyond_eight.bsp", "verylongname_beyond_eight.bsp", true},
        {"exact", "exactly", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(c.match, WildMatch(c.pattern, c.name));
    }
}

TEST(Fnsplit, BothSeparatorsWithAndWithoutDrives) {
    struct Case {
        const char* path;
        bool drives;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"e1m1.bsp", false, "", "", "e1m1", ".bsp"},
        {"maps/e1m1.bsp", false, "", "maps/", "e1m1", ".bsp"},
        {"maps\\sub\\e1m1.bsp", false, "", "maps\\sub\\", "e1m1", ".bsp"},
        {"a\\b/c", false, "", "a\\b/", "c", ""},
        // Without drives the colon is an ordinary character of the directory.
        {"c:\\quake\\id1\\pak*.pak", false, "", "c:\\quake\\id1\\", "pak*", ".pak"},
        {"c:e1m1.bsp", false, "", "", "c:e1m1", ".bsp"},
        {"quake.dir/e1m1", false, "", "quake.dir/", "e1m1", ""},  // a dot in a directory is not an extension
        {"/abs/x.y.z", false, "", "/abs/", "x.y", ".z"},
        {"", false, "", "", "", ""},
        // With drives, a letter and a colon come first or not at all.
        {"c:\\quake\\id1\\pak*.pak", true, "c:", "\\quake\\id1\\", "pak*", ".pak"},
        {"C:e1m1.bsp", true, "C:", "", "e1m1", ".bsp"},  // the current folder of drive C
        {"Z:/maps/e1m1.bsp", true, "Z:", "/maps/", "e1m1", ".bsp"},
        {"maps/c:x.bsp", true, "", "maps/", "c:x", ".bsp"},
        {"1:x.bsp", true, "", "", "1:x", ".bsp"},
        {"\\\\server\\share\\x.ent", true, "", "\\\\server\\share\\", "x", ".ent"},
        {"c:", true, "c:", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.drives ? " with drives" : " without drives"));
        PathParts p = SplitPath(c.path, c.drives);
        EXPECT_EQ(c.drive, p.drive);
        EXPECT_EQ(c.dir, p.dir);
        EXPECT_EQ(c.name, p.name);
        EXPECT_EQ(c.ext, p.ext);
    }
#ifdef _WIN32
    EXPECT_EQ("c:", fnsplit("c:e1m1.bsp").drive);
#else
    EXPECT_EQ("", fnsplit("c:e1m1.bsp").drive);
#endif
}

TEST(OsPath, EachSeparatorInTheSystemsForm) {
#ifdef _WIN32
    EXPECT_EQ("c:maps\\sub\\e1m1.bsp", OsPath("c:maps\\sub/e1m1.bsp"));
#else
    EXPECT_EQ("maps/sub/e1m1.bsp", OsPath("maps\\sub/e1m1.bsp"));
#endif
    EXPECT_EQ("", OsPath(nullptr));
}

class DirSearch : public ::testing::Test {
protected:
    testutil::TempDir tmp;
    testutil::ScopedChdir in{tmp.path()};  // after tmp: leaves it before it goes
};

#ifndef _WIN32
TEST_F(DirSearch, RegularFilesOnlyInByteOrder) {
    // Created out of order, so directory order alone would not sort them.
    for (const char* n : {"b.ent", "a.ent", "Z.ent", "a.entx", "\xC3\xA9.ent", "c.ENT"})
        testutil::WriteFile(tmp / n, "x");
    testutil::WriteFile(tmp / ".hidden.ent", "x");
    ASSERT_EQ(0, mkdir((tmp / "dir.ent").c_str(), 0755));
    ASSERT_EQ(0, symlink("a.ent", (tmp / "link.ent").c_str()));
    ASSERT_EQ(0, symlink("dir.ent", (tmp / "dirlink.ent").c_str()));
    ASSERT_EQ(0, symlink("missing", (tmp / "dangling.ent").c_str()));

    EXPECT_EQ((std::vector<std::string>{"Z.ent", "a.ent", "b.ent", "link.ent", "\xC3\xA9.ent"}),
              Search("*.ent"));
}
#else
void SetAttributes(const std::string& path, DWORD attributes) {
    std::wstring wide(path.begin(), path.end());  // ASCII names only
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), attributes)) << path;
}

TEST_F(DirSearch, OrdinaryFilesOnlyInByteOrderWhateverTheirCase) {
    // Created out of order, so directory order alone would not sort them.
    for (const char* n : {"b.ent", "a.ent", "Z.ent", "a.entx", "caf\xC3\xA9_\xC3\xB1.ent",
                          "c.ENT", ".dot.ent", "ro.ent", "hidden.ent", "system.ent"})
        testutil::WriteFile(tmp / n, "x");
    std::filesystem::create_directory(tmp / "dir.ent");
    SetAttributes(tmp / "ro.ent", FILE_ATTRIBUTE_READONLY);
    SetAttributes(tmp / "hidden.ent", FILE_ATTRIBUTE_HIDDEN);
    SetAttributes(tmp / "system.ent", FILE_ATTRIBUTE_SYSTEM);

    // Letter case does not count, a leading dot hides nothing, read-only
    // files are ordinary, and the 8.3 name of "a.entx" (A~1.ENT) is not
    // looked at.
    const std::vector<std::string> want = {".dot.ent", "Z.ent",  "a.ent",
                                           "b.ent",    "c.ENT",  "caf\xC3\xA9_\xC3\xB1.ent",
                                           "ro.ent"};
    EXPECT_EQ(want, Search("*.ent"));
    EXPECT_EQ(want, Search("*.EnT"));
    // '?' is one character, however many bytes its UTF-8 takes, and the
    // case of letters beyond ASCII does not count either.
    EXPECT_EQ(std::vector<std::string>{"caf\xC3\xA9_\xC3\xB1.ent"}, Search("caf?_?.ent"));
    EXPECT_EQ(std::vector<std::string>{"caf\xC3\xA9_\xC3\xB1.ent"},
              Search("CAF\xC3\x89_\xC3\x91.ENT"));
    SetAttributes(tmp / "ro.ent", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DirSearch, DriveLetterWithOrWithoutFolder) {
    testutil::WriteFile(tmp / "e1m1.bsp", "x");
    const std::string drive = tmp.path().substr(0, 2);
    ASSERT_EQ(':', drive[1]);
    // "C:*.bsp" searches the current folder of drive C, which is `tmp`.
    EXPECT_EQ(std::vector<std::string>{"e1m1.bsp"}, Search(drive + "*.bsp"));
    std::string backslashed = tmp.path();
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::vector<std::string>{"e1m1.bsp"}, Search(backslashed + "\\E1M?.BSP"));
}
#endif

TEST_F(DirSearch, DirectoryPartWithEitherSeparator) {
    testutil::WriteFile(tmp / "maps/sub/e1m2.bsp", "x");
    testutil::WriteFile(tmp / "maps/sub/e1m1.bsp", "x");
    testutil::WriteFile(tmp / "e1m3.bsp", "x");
    const std::vector<std::string> want = {"e1m1.bsp", "e1m2.bsp"};
    EXPECT_EQ(want, Search("maps/sub/*.bsp"));
    EXPECT_EQ(want, Search("maps\\sub\\e?m*.bsp"));
    EXPECT_EQ(want, Search(tmp.path() + "/maps/sub/*.bsp"));
}

TEST_F(DirSearch, NothingMatches) {
    testutil::WriteFile(tmp / "a.txt", "x");
    EXPECT_TRUE(Search("*.ent").empty());
    EXPECT_TRUE(Search("nosuchdir/*.ent").empty());
    ffblk blk;
    EXPECT_NE(0, findfirst("*.ent", &blk, 0));
}

}  // namespace
