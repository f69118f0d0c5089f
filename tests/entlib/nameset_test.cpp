// The census value set: names collected in any order, each kept once, read
// back in byte order.
#include "nameset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Sorted(NameSet& set) {
    std::vector<std::string> v;
    set.ForEachSorted([&](const char* name) { v.emplace_back(name); });
    return v;
}

// Every name added once, none lost, each found, read back in strcmp order
// (a plain std::set<std::string> orders by unsigned bytes too), through
// every growth of the table and the arena.
TEST(NameSet, AgreesWithASortedSetAtEverySize) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(0, 40), byte(1, 255), pick(0, 5);
    std::set<std::string> model;
    std::vector<std::string> added;
    NameSet set;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        if (!added.empty() && pick(rng) == 0) {
            name = added[static_cast<std::size_t>(rng() % added.size())];  // a repeat
        } else {
            // Long shared beginnings put the sort's tie-break to work.
            name = (i % 3 == 0) ? "-1234 567 " : "";
            for (int k = len(rng); k > 0; --k) name += static_cast<char>(byte(rng));
        }
        const bool isnew = model.insert(name).second;
        ASSERT_EQ(isnew, set.Add(name)) << i;
        if (isnew) added.push_back(name);
        if (i % 4999 == 0) {  // read back between adds: a sorted set takes adds again
            ASSERT_EQ(std::vector<std::string>(model.begin(), model.end()), Sorted(set));
        }
    }
    EXPECT_EQ(model.size(), set.Size());
    EXPECT_EQ(std::vector<std::string>(model.begin(), model.end()), Sorted(set));
    for (const std::string& name : added) EXPECT_TRUE(set.Contains(name));
    EXPECT_FALSE(set.Contains("\x01\x01 not added"));
    // In arrival order, each name once.
    std::vector<std::string> arrival;
    set.ForEach([&](const char* name) { arrival.emplace_back(name); });
    EXPECT_EQ(added, arrival);
}

// The table is at most half full, so a probe stays short and always meets
// an empty slot; at 8, 16 and 32 names it is exactly half full. A table
// smaller than that, or a hash that puts many names in one slot, would
// still give right answers, only slowly (or, full, never for a name that
// is absent): the count of slots looked at tells.
TEST(NameSet, ProbesStayShortAtEveryFill) {
    for (std::size_t n : {std::size_t{8}, std::size_t{16}, std::size_t{32}, std::size_t{20000}}) {
        SCOPED_TRACE(n);
        NameSet set;
        for (std::size_t i = 0; i < n; ++i) set.Add("value " + std::to_string(i));
        // Each add and, while the table grows, each move: a few slots apiece.
        EXPECT_LT(set.Probes(), 6 * n);
        const std::size_t before = set.Probes();
        for (std::size_t i = 0; i < 1000; ++i) {
            ASSERT_FALSE(set.Contains("absent " + std::to_string(i)));
            ASSERT_TRUE(set.Contains("value " + std::to_string(i % n)));
        }
        EXPECT_LT(set.Probes() - before, 2000u * 4);
    }
}

TEST(NameSet, EmptySetAndTheEmptyName) {
    NameSet set;
    EXPECT_EQ(0u, set.Size());
    EXPECT_FALSE(set.Contains(""));
    EXPECT_TRUE(Sorted(set).empty());
    EXPECT_TRUE(set.Add(""));
    EXPECT_FALSE(set.Add(""));
    EXPECT_TRUE(set.Add("a"));
    EXPECT_EQ((std::vector<std::string>{"", "a"}), Sorted(set));
}

// Names that agree in their first eight (or eleven) bytes and differ
// after, or where one ends: the order comes from the rest, in unsigned
// bytes.
TEST(NameSet, ByteOrderPastTheFirstEightBytes) {
    const std::vector<std::string> names = {
        "abcdefgh",     "abcdefghi",      "abcdefgh\x80",  "abcdefgh\x7f",
        "abcdefg",      "abcdefgi",       "\xff",          "abcdefgh ",
        "abcdefghij",   "abcdefghijk",    "abcdefghijkl",  "abcdefghijk\xff",
        "abcdefghijkA", "abcdefghij\x80", "abcdefghijklm", "abcdefghijkk"};
    NameSet set;
    for (const std::string& n : names) set.Add(n);
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, Sorted(set));
}

// Large sets are dealt out by their first two bytes and each run sorted a
// byte at a time; a run too large for the scratch area is compared. Names
// of the few byte values a census meets (digits, signs, blanks), short
// ones that end inside the first eight bytes among them, must come back in
// byte order whichever way their run went.
TEST(NameSet, LargeSetsOfFewByteValues) {
    struct Case {
        const char* what;
        std::size_t names;
        const char* first;     // what every name begins with
        const char* alphabet;  // what follows
        int longest;           // characters that follow, at most
    };
    const Case cases[] = {
        {"origins", 60000, "", "-0123456789 ", 14},
        {"one run past the scratch area", NameSet::RadixRun + 5000, "t1", "0123456789", 9},
        {"every byte but the last shared", 20000, "abcdef", "\x01\x7f\x80\xff", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> len(0, c.longest);
        const std::string alphabet = c.alphabet;
        std::set<std::string> model;
        NameSet set;
        while (model.size() < c.names) {
            std::string name = c.first;
            for (int k = len(rng); k > 0; --k) name += alphabet[rng() % alphabet.size()];
            ASSERT_EQ(model.insert(name).second, set.Add(name)) << name;
        }
        ASSERT_GE(set.Size(), NameSet::LargeSet);
        EXPECT_EQ(std::vector<std::string>(model.begin(), model.end()), Sorted(set));
    }
}

// Names longer than an arena chunk get one of their own; names after them
// go on in a fresh chunk, and every reference stays valid.
TEST(NameSet, NamesOfAnyLength) {
    NameSet set;
    std::set<std::string> model;
    for (std::size_t len : {std::size_t{1} << 21, std::size_t{300}, std::size_t{1} << 20, std::size_t{5}}) {
        for (char c = 'a'; c <= 'c'; ++c) {
            std::string name(len, c);
            model.insert(name);
            EXPECT_TRUE(set.Add(name));
        }
    }
    EXPECT_EQ(std::vector<std::string>(model.begin(), model.end()), Sorted(set));
    EXPECT_FALSE(set.Add(std::string(std::size_t{1} << 21, 'b')));
}

// Two values of one set whose hashes share their tag and their first slot:
// the probe for the second meets the first and must learn that they differ
// without reading past the first's end. Here the first is 26 bytes that end
// the arena's first chunk exactly (after a filler of 228 bytes and its NUL),
// so a comparison of the second's 40 bytes would run 13 bytes past the
// chunk, which the sanitizer build reports. The pair was found by trying
// numbered names against the hash.
TEST(NameSet, ValuesSharingTagAndSlotAreComparedWithinTheirBytes) {
    const std::string filler(228, 'f');
    const std::string shorter = "short-value-00000000040244";
    const std::string longer = "a-longer-value-that-collides-00000004290";
    ASSERT_EQ(26u, shorter.size());
    ASSERT_EQ(40u, longer.size());
    // The pair must still collide: the top 24 bits are the tag, and a
    // table of 16 slots (3 names) starts at the low 4 bits.
    const std::uint64_t a = NameSet::HashOf(shorter), b = NameSet::HashOf(longer);
    ASSERT_EQ(a >> 40, b >> 40) << "the hash changed: find a new pair";
    ASSERT_EQ(a & 15, b & 15) << "the hash changed: find a new pair";
    ASSERT_NE(NameSet::HashOf(filler) & 15, a & 15);

    NameSet set;
    EXPECT_TRUE(set.Add(filler));
    EXPECT_TRUE(set.Add(shorter));
    EXPECT_TRUE(set.Add(longer));
    EXPECT_FALSE(set.Add(longer));
    EXPECT_FALSE(set.Add(shorter));
    EXPECT_EQ((std::vector<std::string>{longer, filler, shorter}), Sorted(set));
}

TEST(NameArena, ReferencesStayValidAndWalkInOrder) {
    NameArena arena;
    std::vector<std::uint64_t> refs;
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i) {
        names.push_back(std::to_string(i * 7919));
        refs.push_back(arena.Store(names.back()));
    }
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i], arena.Name(refs[i]));
    std::size_t i = 0;
    arena.Walk([&](std::uint64_t ref, const char* name, std::size_t len) {
        ASSERT_LT(i, names.size());
        EXPECT_EQ(refs[i], ref);
        EXPECT_EQ(names[i], std::string(name, len));
        ++i;
    });
    EXPECT_EQ(names.size(), i);
}

}  // namespace
