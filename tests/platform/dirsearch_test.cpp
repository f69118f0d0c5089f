#include "dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

TEST(Fnsplit, BothSeparatorsAndNoDrive) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"e1m1.bsp", "", "e1m1", ".bsp"},
        {"maps/e1m1.bsp", "maps/", "e1m1", ".bsp"},
        {"maps\\sub\\e1m1.bsp", "maps\\sub\\", "e1m1", ".bsp"},
        {"a\\b/c", "a\\b/", "c", ""},
        // No drives here: the colon is an ordinary character of the directory.
        {"c:\\quake\\id1\\pak*.pak", "c:\\quake\\id1\\", "pak*", ".pak"},
        {"c:e1m1.bsp", "", "c:e1m1", ".bsp"},
        {"quake.dir/e1m1", "quake.dir/", "e1m1", ""},  // a dot in a directory is not an extension
        {"/abs/x.y.z", "/abs/", "x.y", ".z"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts p = fnsplit(c.path);
        EXPECT_EQ("", p.drive);
        EXPECT_EQ(c.dir, p.dir);
        EXPECT_EQ(c.name, p.name);
        EXPECT_EQ(c.ext, p.ext);
    }
}

TEST(OsPath, TurnsBackslashesIntoSlashes) {
    EXPECT_EQ("maps/sub/e1m1.bsp", OsPath("maps\\sub/e1m1.bsp"));
    EXPECT_EQ("", OsPath(nullptr));
}

class DirSearch : public ::testing::Test {
protected:
    testutil::TempDir tmp;
    testutil::ScopedChdir in{tmp.path()};  // after tmp: leaves it before it goes
};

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
