// Word lists: sorted by byte, each text once, filled from streams and files.
#include "word.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::vector<std::string> Names(Words& words) {
    std::vector<std::string> names;
    Words_iter it(words);
    for (Word* w = it.first(); w; w = it.next()) names.push_back(w->Name());
    return names;
}

std::string Written(const Words& words) {
    std::ostringstream out;
    words.Write(out);
    return out.str();
}

TEST(Words, AddKeepsByteOrderAndDropsRepeats) {
    struct Case {
        std::vector<const char*> added;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {{"origin", "angle", "origin"}, {"angle", "origin"}},
        // upper case sorts before lower case, and a word before its extensions
        {{"angle", "Angle", "light_fluoro", "light"}, {"Angle", "angle", "light", "light_fluoro"}},
        // a byte above 127 sorts after ASCII (signed char comparison gets it wrong)
        {{"k\xE9", "kz", "k"}, {"k", "kz", "k\xE9"}},
        {{"", "a", ""}, {"", "a"}},
    };
    for (const Case& c : cases) {
        Words words;
        for (const char* w : c.added) words.add(w);
        EXPECT_EQ(c.list, Names(words));
    }
}

TEST(Words, WriteGivesOneWordPerLine) {
    Words words;
    EXPECT_EQ("", Written(words));
    words.add("origin");
    words.add("angle");
    EXPECT_EQ("angle\norigin\n", Written(words));
}

TEST(Words, ReadTakesWhitespaceSeparatedWords) {
    Words words;
    std::istringstream in("light  origin\n\tangle light");
    Words_iter it(words);
    EXPECT_EQ(1, it.ReadWords(in));
    EXPECT_EQ((std::vector<std::string>{"angle", "light", "origin"}), Names(words));
}

TEST(Words, ReadMergesIntoAFilledListInAnyOrder) {
    // The iterator carries on from where its last insertion left it; a word
    // that sorts before that place must still land in order.
    Words words;
    words.add("m");
    std::istringstream in("z a m b a\n");
    words.Read(in);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "m", "z"}), Names(words));
}

TEST(Words, ReadTakesAWordLongerThan255Whole) {
    const std::string longword(300, 'w');
    Words words;
    std::istringstream in("a " + longword + " b");
    words.Read(in);
    EXPECT_EQ((std::vector<std::string>{"a", "b", longword}), Names(words));
}

TEST(Words, ReadFromAFile) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "keys.txt", "style\norigin style\n");
    Words words;
    words.add("angle");
    words.Read((dir / "keys.txt").c_str());
    EXPECT_EQ((std::vector<std::string>{"angle", "origin", "style"}), Names(words));
    words.Read((dir / "missing.txt").c_str());
    EXPECT_EQ((std::vector<std::string>{"angle", "origin", "style"}), Names(words));
}

}  // namespace
