// intrusive lists, iterators, dictionaries, Item and NumItem.
#include "lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dict2.h"

namespace {

// ---- untyped lists --------------------------------------------------------

std::vector<slink*> Links(const slist_base& l) {
    std::vector<slink*> v;
    for (slink* p = l.head; p; p = p->next) v.push_back(p);
    return v;
}

TEST(Slink, Construction) {
    slink a;
    EXPECT_EQ(a.next, nullptr);
    slink b(&a);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(b.succ(), &a);
    EXPECT_EQ(a.succ(), nullptr);
}

TEST(SlistBase, InsertAtTheFrontTopEmpty) {
    slist_base l;
    EXPECT_EQ(l.empty(), 1);
    EXPECT_EQ(l.top(), nullptr);
    slink a, b;
    l.insert(&a);
    l.insert(&b);
    EXPECT_EQ(l.empty(), 0);
    EXPECT_EQ(l.top(), &b);
    EXPECT_EQ(Links(l), (std::vector<slink*>{&b, &a}));
}

TEST(SlistBaseIter, WalksAndStaysAtTheEnd) {
    slist_base l;
    slink a, b;
    l.insert(&b);
    l.insert(&a);
    slist_base_iter it(l);
    EXPECT_EQ(it.Valid(), 1);
    EXPECT_EQ(it.current(), &a);
    EXPECT_EQ(it.prev, nullptr);
    EXPECT_EQ(it.next(), &b);
    EXPECT_EQ(it.prev, &a);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.prev, &b);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(it.next(), nullptr);
        EXPECT_EQ(it.prev, &b);  // unchanged past the end
    }
    EXPECT_EQ(it.first(), &a);
    EXPECT_EQ(it.prev, nullptr);
}

TEST(SlistBaseIter, InsertBeforeCurrentAtEveryPlace) {
    slist_base l;
    slink a, b, c, d;
    slist_base_iter it(l);
    it.insert(&b);  // empty list
    EXPECT_EQ(it.current(), &b);
    EXPECT_EQ(it.next(), nullptr);
    it.insert(&d);  // at the end: prev is b, curr null
    EXPECT_EQ(it.current(), &d);
    EXPECT_EQ(it.next(), nullptr);
    it.first();
    it.insert(&a);  // at the head
    EXPECT_EQ(it.prev, nullptr);
    EXPECT_EQ(it.next(), &b);  // goes on with the link current before
    it.next();                 // on d
    it.insert(&c);             // in the middle
    EXPECT_EQ(it.current(), &c);
    EXPECT_EQ(it.prev, &b);
    EXPECT_EQ(it.next(), &d);
    EXPECT_EQ(Links(l), (std::vector<slink*>{&a, &b, &c, &d}));
}

TEST(SlistBaseIter, DetachedIteratorAndReset) {
    slist_base_iter it;
    EXPECT_EQ(it.Valid(), 0);
    EXPECT_EQ(it.current(), nullptr);
    EXPECT_EQ(it.first(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
    slink a;
    it.insert(&a);  // nowhere to link it: nothing happens
    EXPECT_EQ(it.current(), nullptr);
    slist_base l;
    slink x;
    l.insert(&x);
    it.Reset(l);
    EXPECT_EQ(it.Valid(), 1);
    EXPECT_EQ(it.current(), &x);
    EXPECT_EQ(it.prev, nullptr);
}

TEST(SlistBase, InsertAtAnIterator) {
    slist_base l, other;
    slink a, c, b, z;
    l.insert(&c);
    l.insert(&a);
    slist_base_iter it(l);
    it.next();  // on c
    l.insert(&b, it);
    EXPECT_EQ(Links(l), (std::vector<slink*>{&a, &b, &c}));
    EXPECT_EQ(it.current(), &b);
    slist_base_iter elsewhere(other);
    l.insert(&z, elsewhere);  // an iterator of another list: at the front
    EXPECT_EQ(Links(l), (std::vector<slink*>{&z, &a, &b, &c}));
    EXPECT_EQ(other.head, nullptr);
}

// ---- elements ------------------------------------------------------------

struct Named : Item {
    static int alive;
    explicit Named(const char* s) : Item(s) { ++alive; }
    ~Named() { --alive; }
};
int Named::alive = 0;

struct Count : NumItem {
    explicit Count(const char* s) : NumItem(s) {}
};

TEST(Item, CopiesItsName) {
    char text[] = "light";
    Item it(text);
    std::strcpy(text, "torch");
    EXPECT_STREQ(it.Name(), "light");
    EXPECT_NE(it.Name(), text);
    EXPECT_EQ(it.next, nullptr);
    Item none(nullptr);
    EXPECT_STREQ(none.Name(), "");
    Item high("\xff\x80");
    EXPECT_STREQ(high.Name(), "\xff\x80");
    // Short names live in the item, longer ones apart: both sides of the
    // boundary, and a long one, must come out whole (the sanitizer build
    // catches a wrong free of either).
    for (std::size_t n : {22u, 23u, 24u, 25u, 1000u}) {
        std::string name(n, 'k');
        Item* e = new Item(name.c_str());
        name.assign(n, 'x');
        EXPECT_EQ(std::string(n, 'k'), e->Name());
        delete e;
    }
}

// Items are made from shared storage by size and reused once freed. Making
// and freeing many of several sizes in a random order must never let two
// live items share memory, which would show as a changed name or pattern.
struct Wide : Item {
    unsigned char pad[200];  // larger than the sizes kept in the shared storage
    explicit Wide(const char* s) : Item(s) { std::memset(pad, 0xA5, sizeof pad); }
};

TEST(Item, ItemsOfManySizesNeverShareMemory) {
    std::mt19937 rng(5);
    std::vector<std::pair<Item*, std::string>> live;
    auto check = [](const std::pair<Item*, std::string>& e) {
        ASSERT_EQ(e.second, e.first->Name());
        if (e.second[0] == 'w') {
            const Wide* w = static_cast<const Wide*>(e.first);
            for (unsigned char b : w->pad) ASSERT_EQ(0xA5, b);
        }
    };
    auto drop = [](const std::pair<Item*, std::string>& e) {
        switch (e.second[0]) {
            case 'i': delete e.first; break;
            case 'c': delete static_cast<Count*>(e.first); break;
            default: delete static_cast<Wide*>(e.first); break;
        }
    };
    for (int step = 0; step < 20000; ++step) {
        if (!live.empty() && rng() % 3 == 0) {
            const std::size_t k = rng() % live.size();
            check(live[k]);
            drop(live[k]);
            live[k] = live.back();
            live.pop_back();
            continue;
        }
        const std::string id = std::to_string(step);
        switch (rng() % 3) {
            case 0: live.emplace_back(new Item(("i" + id).c_str()), "i" + id); break;
            case 1: live.emplace_back(new Count(("c" + id).c_str()), "c" + id); break;
            default: live.emplace_back(new Wide(("w" + id).c_str()), "w" + id); break;
        }
    }
    for (const auto& e : live) check(e);
    for (const auto& e : live) drop(e);
}

TEST(NumItem, CountsFromOne) {
    NumItem n("origin");
    EXPECT_EQ(n.Number(), 1);
    n.Tick();
    n.Tick();
    EXPECT_EQ(n.Number(), 3);
    EXPECT_STREQ(n.Name(), "origin");
}

TEST(NumItem, CountsPastSixteenBits) {
    static_assert(sizeof(NumItem::num) >= 4, "counts must hold millions");
    NumItem n("x");
    for (int i = 0; i < 100000; ++i) n.Tick();
    EXPECT_EQ(n.Number(), 100001);
}

// ---- typed lists ---------------------------------------------------------

TEST(Islist, InsertEmptyAndTypedIteration) {
    Islist<Named> l;
    EXPECT_EQ(l.empty(), 1);
    l.insert(new Named("b"));
    l.insert(new Named("a"));
    EXPECT_EQ(l.empty(), 0);
    Islist_iter<Named> it(l);
    EXPECT_EQ(it.Valid(), 1);
    EXPECT_STREQ(it.current()->Name(), "a");
    EXPECT_STREQ(it.next()->Name(), "b");
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_STREQ(it.first()->Name(), "a");
    it.insert(new Named("0"));
    EXPECT_STREQ(it.current()->Name(), "0");
    EXPECT_STREQ(it.next()->Name(), "a");
    Islist_iter<Named> detached;
    EXPECT_EQ(detached.Valid(), 0);
    detached.Reset(l);
    EXPECT_STREQ(detached.current()->Name(), "0");
}

TEST(Islist, DeletesItsElements) {
    Named::alive = 0;
    {
        Islist<Named> l;
        for (int i = 0; i < 5; ++i) l.insert(new Named("x"));
        EXPECT_EQ(Named::alive, 5);
    }
    EXPECT_EQ(Named::alive, 0);
}

// ---- dictionaries --------------------------------------------------------

using Names = Dict<Named>;
using Names_iter = Dict_iter<Named>;

std::vector<std::string> Order(Names& d) {
    std::vector<std::string> v;
    Names_iter it(d);
    for (Named* p = it.first(); p; p = it.next()) v.emplace_back(p->Name());
    return v;
}

// The programs' find-or-insert, as they use it: a name found again is ticked.
Count* FindOrInsert(Dict<Count>& d, const char* word) {
    bool made;
    Count* c = d.FindOrAdd(word, &made);
    if (!made) c->Tick();
    return c;
}

bool ByteLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

TEST(Dict, EmptyFindThenAdd) {
    Names d;
    Names_iter it(d);
    EXPECT_EQ(it.find("a"), nullptr);
    EXPECT_EQ(it.current(), nullptr);
    Named* a = new Named("a");
    EXPECT_EQ(it.add(a), 1);
    EXPECT_EQ(it.current(), a);
    EXPECT_EQ(d.head, a);
    EXPECT_EQ(a->next, nullptr);
}

TEST(Dict, AddsInAscendingOrder) {
    Names d;
    for (const char* s : {"b", "a", "c"}) {
        Names_iter it(d);
        EXPECT_EQ(it.add(new Named(s)), 1);
    }
    EXPECT_EQ(Order(d), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Dict, DuplicateIsRejectedAndNotLinked) {
    Names d;
    Names_iter(d).add(new Named("a"));
    Names_iter(d).add(new Named("c"));
    Named* dup = new Named("a");
    Names_iter it(d);
    EXPECT_EQ(it.add(dup), 0);
    EXPECT_EQ(dup->next, nullptr);
    EXPECT_STREQ(it.current()->Name(), "a");  // find stopped on the present one
    EXPECT_EQ(Order(d), (std::vector<std::string>{"a", "c"}));
    delete dup;  // it remains the caller's
    EXPECT_EQ(it.add(nullptr), 0);
}

TEST(Dict, ByteOrder) {
    const std::vector<std::string> names = {
        "light_fluoro", "light", "a", "Z", "zz", "\xe9t\xe9", "abz", "ab\x80", "ab\xff",
        "ab",           "A",     "_", "0", "~",  "\x7f",         "B",   "info_player_start"};
    Names d;
    for (const std::string& s : names) Names_iter(d).add(new Named(s.c_str()));
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end(), ByteLess);
    EXPECT_EQ(Order(d), want);
    // Spot checks of the ordering rules.
    auto pos = [&](const std::string& s) { return std::find(want.begin(), want.end(), s) - want.begin(); };
    EXPECT_LT(pos("Z"), pos("a"));
    EXPECT_LT(pos("light"), pos("light_fluoro"));
    EXPECT_LT(pos("abz"), pos("ab\x80"));
    EXPECT_LT(pos("ab\x80"), pos("ab\xff"));
    EXPECT_LT(pos("~"), pos("\xe9t\xe9"));
}

TEST(Dict, AddLeavesTheNewElementCurrentAndNextGoesOn) {
    Names d;
    Names_iter(d).add(new Named("a"));
    Names_iter(d).add(new Named("c"));
    Names_iter it(d);
    Named* b = new Named("b");
    EXPECT_EQ(it.add(b), 1);
    EXPECT_EQ(it.current(), b);
    EXPECT_STREQ(it.prev == nullptr ? "" : static_cast<Named*>(it.prev)->Name(), "a");
    EXPECT_STREQ(it.next()->Name(), "c");
    Names_iter end(d);
    Named* z = new Named("z");
    EXPECT_EQ(end.add(z), 1);
    EXPECT_EQ(end.current(), z);
    EXPECT_EQ(end.next(), nullptr);
    EXPECT_EQ(end.next(), nullptr);
}

// Where find leaves the iterator, for every kind of start and sought name.
struct FindCase {
    const char* name;
    const char* start;  // name the iterator stands on first; "" = past the end; nullptr = fresh
    const char* sought;
    bool found;
    const char* curr;  // nullptr = past the end
    const char* prev;  // nullptr = none
};

class DictFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(DictFind, PositionsTheIterator) {
    const FindCase& c = GetParam();
    Names d;
    for (const char* s : {"b", "d", "f"}) Names_iter(d).add(new Named(s));
    Names_iter it(d);
    if (c.start) {
        if (*c.start) {
            while (std::strcmp(it.current()->Name(), c.start) != 0) it.next();
        } else {
            while (it.current()) it.next();
        }
    }
    Named* r = it.find(c.sought);
    EXPECT_EQ(r != nullptr, c.found);
    if (r) {
        EXPECT_EQ(r, it.current());
    }
    auto nm = [](slink* p) { return p ? std::string(static_cast<Named*>(p)->Name()) : std::string("<null>"); };
    EXPECT_EQ(nm(it.curr), c.curr ? c.curr : "<null>");
    EXPECT_EQ(nm(it.prev), c.prev ? c.prev : "<null>");
    // The invariant that insert relies on.
    if (it.prev) {
        EXPECT_EQ(it.prev->next, it.curr);
    } else {
        EXPECT_EQ(it.curr, d.head);
    }
}

std::string FindName(const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Positions, DictFind,
    ::testing::Values(
        FindCase{"FreshFindsFirst", nullptr, "b", true, "b", nullptr},
        FindCase{"FreshFindsLast", nullptr, "f", true, "f", "d"},
        FindCase{"FreshBeforeAll", nullptr, "a", false, "b", nullptr},
        FindCase{"FreshBetween", nullptr, "c", false, "d", "b"},
        FindCase{"FreshAfterAll", nullptr, "g", false, nullptr, "f"},
        FindCase{"OnItStays", "d", "d", true, "d", "b"},
        FindCase{"OnSmallerGoesOn", "d", "f", true, "f", "d"},
        FindCase{"OnSmallerMissingBetween", "d", "e", false, "f", "d"},
        FindCase{"OnSmallerPastEnd", "d", "z", false, nullptr, "f"},
        FindCase{"OnGreaterRestarts", "f", "b", true, "b", nullptr},
        FindCase{"OnGreaterRestartsMissing", "f", "c", false, "d", "b"},
        FindCase{"OnGreaterBeforeAll", "d", "a", false, "b", nullptr},
        FindCase{"PastEndRestarts", "", "b", true, "b", nullptr},
        FindCase{"PastEndMissing", "", "e", false, "f", "d"},
        FindCase{"PastEndBeyond", "", "z", false, nullptr, "f"}),
    FindName);

TEST(Dict, FindTwiceGivesTheSameAndDoesNotMove) {
    Names d;
    for (const char* s : {"a", "b", "c"}) Names_iter(d).add(new Named(s));
    Names_iter it(d);
    Named* first = it.find("b");
    slink* curr = it.curr;
    slink* prev = it.prev;
    EXPECT_EQ(it.find("b"), first);
    EXPECT_EQ(it.curr, curr);
    EXPECT_EQ(it.prev, prev);
}

TEST(Dict, FindAndAddOnTheDictionaryItself) {
    Names d;
    EXPECT_EQ(d.find("x"), nullptr);
    EXPECT_EQ(d.add(new Named("m")), 1);
    EXPECT_EQ(d.add(new Named("c")), 1);
    Named* dup = new Named("m");
    EXPECT_EQ(d.add(dup), 0);
    delete dup;
    ASSERT_NE(d.find("m"), nullptr);
    EXPECT_STREQ(d.find("m")->Name(), "m");
    EXPECT_EQ(d.find("d"), nullptr);
    EXPECT_EQ(Order(d), (std::vector<std::string>{"c", "m"}));
}

TEST(Dict, FindOrInsertCounts) {
    Dict<Count> d;
    for (const char* s : {"light", "info_null", "light", "Light", "light"}) FindOrInsert(d, s);
    Dict_iter<Count> it(d);
    std::vector<std::pair<std::string, long>> got;
    for (Count* c = it.first(); c; c = it.next()) got.emplace_back(c->Name(), c->Number());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{{"Light", 1}, {"info_null", 1}, {"light", 3}}));
}

// An iterator of a dictionary reset onto a plain list (sorted by its user)
// searches it by walking: a plain list has no index, and reading one there
// would run past the list object.
TEST(Dict, IteratorOnAPlainListWalksIt) {
    auto list = std::make_unique<Islist<Count>>();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(std::to_string(100 + i).insert(0, 1, 'n'));
    for (auto n = names.rbegin(); n != names.rend(); ++n) list->insert(new Count(n->c_str()));
    Dict<Count> d;
    Dict_iter<Count> it(d);
    it.Reset(*list);
    EXPECT_EQ(nullptr, it.find("n099"));
    for (const std::string& n : names) {
        Count* c = it.find(n.c_str());
        ASSERT_NE(nullptr, c) << n;
        EXPECT_EQ(n, c->Name());
    }
    EXPECT_EQ(nullptr, it.find("n1395"));  // between n139 and the end
    it.insert(new Count("n1395"));         // where the failed find stood
    std::vector<std::string> got;
    for (slink* p = list->head; p; p = p->next) got.emplace_back(static_cast<Count*>(p)->Name());
    names.push_back("n1395");
    EXPECT_EQ(names, got);
    // Through the base class too: the iterator still walks.
    Islist_iter<Count>& base = it;
    base.Reset(*list);
    EXPECT_NE(nullptr, it.find("n120"));
    // Back on the dictionary, find and insert work as ever.
    it.Reset(d);
    EXPECT_EQ(nullptr, it.find("x"));
}

// A large dictionary answers through its index all along, however its
// names arrive; a small one walks its list.
TEST(Dict, LargeDictionaryKeepsItsIndex) {
    Dict<Count> d;
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i) names.push_back(std::to_string(i * 7919 % 4000));
    for (std::size_t i = 0; i < names.size(); ++i) {
        FindOrInsert(d, names[i].c_str());
        ASSERT_EQ(i + 1 > 16, d.UsesIndex()) << i;
    }
    for (const std::string& n : names) FindOrInsert(d, n.c_str());
    EXPECT_TRUE(d.UsesIndex());
    long total = 0, count = 0;
    d.ForEach([&](Count* c) {
        total += c->Number();
        ++count;
    });
    EXPECT_EQ(4000, count);
    EXPECT_EQ(8000, total);
}

// The hash table in front of a dictionary: every name it hands out is
// known to it, found again there as the same element, and in the
// dictionary once, in order; one that entered the dictionary another way is
// found, not made twice.
TEST(HashedDict, FindsEachNameOnceAndKnowsEveryOneItHandedOut) {
    HashedDict<Count> d;
    Count* early = new Count("1234");
    ASSERT_EQ(1, d.add(early));  // by the plain dictionary's way
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back(std::to_string(i * 7919 % 2500));  // 500 twice
    std::vector<Count*> first(2500, nullptr);
    for (const std::string& n : names) {
        bool made;
        Count* c = d.FindOrAdd(n.data(), n.size(), &made);
        ASSERT_STREQ(n.c_str(), c->Name());
        Count*& seen = first[static_cast<std::size_t>(std::stoi(n))];
        EXPECT_EQ(seen == nullptr && n != "1234", made) << n;
        if (seen) {
            EXPECT_EQ(seen, c) << n;
        }
        if (!made) c->Tick();
        seen = c;
    }
    EXPECT_EQ(early, first[1234]);
    // Each of the 500 names met twice was answered by the table the second
    // time; the early name, met once, was not the table's to answer.
    EXPECT_EQ(500u, d.Answered());
    // About one slot per lookup, and as much again while the table grows;
    // a hash that put every name in one slot would look at millions.
    EXPECT_LT(d.Probes(), 4 * names.size());
    std::vector<std::string> order;
    long total = 0;
    d.ForEach([&](Count* c) {
        order.emplace_back(c->Name());
        total += c->Number();
    });
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted, order);
    EXPECT_EQ(3001, total);  // every arrival counted, the early one too
}

// By place: runs of names that repeat, change order, and put names of one
// length (and one first letter) where others stood. Each name is the one
// element of its name; a place that holds the name it held last time is
// answered without the table.
TEST(HashedDict, FindOrAddAtHandsOutTheElementOfTheNameNotOfThePlace) {
    HashedDict<Count> d;
    const std::vector<std::vector<std::string>> runs = {{"origin", "angle", "target"},
                                                        {"origin", "angle", "target"},
                                                        {"origin", "light", "targe"},
                                                        {"angle", "origin"},
                                                        {"origin", "angle", "target", "wait"}};
    std::map<std::string, Count*> seen;
    for (const auto& run : runs)
        for (std::size_t at = 0; at < run.size(); ++at) {
            bool made;
            Count* c = d.FindOrAddAt(at, run[at].data(), run[at].size(), &made);
            ASSERT_STREQ(run[at].c_str(), c->Name());
            EXPECT_EQ(made, seen.count(run[at]) == 0) << run[at];
            if (!made) {
                EXPECT_EQ(seen[run[at]], c) << run[at];
            }
            seen[run[at]] = c;
        }
    // Every name met before was answered without the ordered search: four
    // at the place they held last time, five through the table.
    EXPECT_EQ(4u, d.AnsweredByPlace());
    EXPECT_EQ(5u, d.Answered());
    std::vector<std::string> order;
    d.ForEach([&](Count* c) { order.emplace_back(c->Name()); });
    EXPECT_EQ((std::vector<std::string>{"angle", "light", "origin", "targe", "target", "wait"}),
              order);
}

// Random names through fresh iterators and through one long-lived iterator
// (sought in any order): the dictionary always equals a sorted set, and
// every rejected duplicate is reported.
TEST(Dict, AgreesWithASortedSet) {
    std::mt19937 rng(12345);
    const char alphabet[] = {'a', 'b', 'Z', '_', '\x80', '\xff', '0'};
    auto word = [&] {
        std::string s;
        int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
        return s;
    };
    Names d;
    std::set<std::string, bool (*)(const std::string&, const std::string&)> model(ByteLess);
    Names_iter keep(d);
    for (int i = 0; i < 3000; ++i) {
        std::string w = word();
        Named* n = new Named(w.c_str());
        int added;
        if (i % 2) {
            added = keep.add(n);  // continues from wherever it stands
        } else {
            Names_iter fresh(d);
            added = fresh.add(n);
            keep.first();  // the fresh iterator changed the list under `keep`
        }
        EXPECT_EQ(added, model.insert(w).second ? 1 : 0) << w;
        if (!added) delete n;
        if (keep.prev) {
            ASSERT_EQ(keep.prev->next, keep.curr);
        }
    }
    EXPECT_EQ(Order(d), std::vector<std::string>(model.begin(), model.end()));
}

// A large dictionary answers through its index: the iterator must end where
// a walk along the list would leave it, from any starting place.
TEST(Dict, LargeDictionaryPlacesTheIteratorAsAWalkWould) {
    Names d;
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "n%03d", 2 * i);  // n000, n002, ... n398
        names.push_back(buf);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    for (const std::string& n : names) Names_iter(d).add(new Named(n.c_str()));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(Order(d), names);

    auto nm = [](slink* p) { return p ? std::string(static_cast<Named*>(p)->Name()) : "<null>"; };
    for (const char* start : {"", "n000", "n200", "n398", "end"}) {
        for (const char* sought : {"a", "n000", "n001", "n199", "n200", "n398", "n399", "z"}) {
            SCOPED_TRACE(std::string(start) + " -> " + sought);
            Names_iter it(d);
            if (std::strcmp(start, "end") == 0) {
                while (it.current()) it.next();
            } else if (*start) {
                it.find(start);
            }
            auto succ = std::lower_bound(names.begin(), names.end(), std::string(sought));
            bool present = succ != names.end() && *succ == sought;
            Named* r = it.find(sought);
            EXPECT_EQ(present, r != nullptr);
            EXPECT_EQ(succ == names.end() ? "<null>" : *succ, nm(it.curr));
            EXPECT_EQ(succ == names.begin() ? "<null>" : *(succ - 1), nm(it.prev));
        }
    }
}

// A search through the index leaves the iterator a note of the place it
// found, so that the insert after it costs no second search. An iterator
// that moved on since holds a note of a place that is no longer its own:
// a name inserted where the iterator now stands must not be filed in the
// index at the old place.
TEST(Dict, InsertAfterTheIteratorMovedOnIsIndexedWhereItStands) {
    Names d;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(100 + 10 * i));  // n100 ... n490
    for (const std::string& n : names) Names_iter(d).add(new Named(n.c_str()));
    ASSERT_TRUE(d.UsesIndex());

    Names_iter it(d);
    ASSERT_NE(nullptr, it.find("n200"));
    it.next();
    it.next();
    ASSERT_STREQ("n220", it.current()->Name());
    it.insert(new Named("n215"));  // between n210 and n220, past the note's place
    names.push_back("n215");
    std::sort(names.begin(), names.end());

    EXPECT_EQ(names, Order(d));
    std::vector<std::string> indexed;  // a large dictionary walks its index
    d.ForEach([&](Named* e) { indexed.emplace_back(e->Name()); });
    EXPECT_EQ(names, indexed);
    for (const std::string& n : names) {
        Named* e = d.find(n.c_str());
        ASSERT_NE(nullptr, e) << n;
        EXPECT_EQ(n, e->Name());
    }
}

// Elements may enter by every insert there is, not only through add; the
// index must learn of each, or find would miss them or misplace new ones.
TEST(Dict, EveryWayOfEnteringIsFound) {
    Names d;
    for (int i = 10; i < 60; ++i) Names_iter(d).add(new Named(std::to_string(i).c_str()));
    ASSERT_NE(nullptr, d.find("42"));  // the index is in use from here on

    d.insert(new Named("0"));  // at the front, which is its place
    Islist_iter<Named> plain(d);
    plain.next();
    plain.insert(new Named("1"));  // through an iterator that knows no index
    Names_iter at(d);
    at.find("61");
    static_cast<slist_base&>(d).insert(new Named("61"), at);
    at.find("00");
    static_cast<slist_base_iter&>(at).insert(new Named("00"));  // past the typed insert

    for (const char* n : {"0", "1", "61", "00", "10", "59"}) {
        SCOPED_TRACE(n);
        Named* e = d.find(n);
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(n, e->Name());
    }
    // New names still go to their places among the others.
    Names_iter(d).add(new Named("605"));
    Named* dup = new Named("1");
    EXPECT_EQ(0, Names_iter(d).add(dup));
    delete dup;
    std::vector<std::string> order = Order(d);
    auto at605 = std::find(order.begin(), order.end(), "605");
    ASSERT_NE(order.end(), at605);
    EXPECT_EQ("61", *(at605 + 1));
    EXPECT_EQ("59", *(at605 - 1));
}

// Names that agree in their first sixteen bytes or more are told apart by
// the rest; names that end inside the first sixteen by where they end. Many
// thousands of them, in every order, split the index's blocks many times.
// The dictionary must equal a sorted set, find every name, walk in list
// order, and free each element once when it ends.
enum class Arrival { Shuffled, Ascending, Descending };

class DictLongNames : public ::testing::TestWithParam<Arrival> {};

TEST_P(DictLongNames, AgreeWithASortedSet) {
    std::vector<std::string> names;
    const std::string stems[] = {"", "a", "textures/base/", "textures/base/wall", "textures/base/wall_0",
                                 "textures/base/wall_\xff", "0123456789abcde", "0123456789abcdef"};
    for (const std::string& stem : stems)
        for (int i = 0; i < 700; ++i) {
            std::string n = stem + std::to_string(i);
            if (i % 3 == 0) n += "\x80tail";
            names.push_back(n);
        }
    std::sort(names.begin(), names.end(), ByteLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> arrival = names;
    if (GetParam() == Arrival::Shuffled) std::shuffle(arrival.begin(), arrival.end(), std::mt19937(99));
    if (GetParam() == Arrival::Descending) std::reverse(arrival.begin(), arrival.end());

    Named::alive = 0;
    {
        Names d;
        for (const std::string& n : arrival) ASSERT_EQ(1, Names_iter(d).add(new Named(n.c_str()))) << n;
        for (const std::string& n : arrival) {
            Named* again = new Named(n.c_str());
            EXPECT_EQ(0, Names_iter(d).add(again)) << n;
            delete again;
        }
        ASSERT_EQ(Order(d), names);
        for (const std::string& n : names) {
            Named* e = d.find(n.c_str());
            ASSERT_NE(nullptr, e) << n;
            EXPECT_EQ(n, e->Name());
        }
        // Just past and just before each stem, nothing is found.
        for (const std::string& stem : stems) {
            EXPECT_EQ(nullptr, d.find((stem + "~").c_str())) << stem;
            EXPECT_EQ(nullptr, d.find((stem + "0!").c_str())) << stem;
        }
        std::vector<std::string> walked;
        d.ForEach([&](Named* e) { walked.emplace_back(e->Name()); });
        EXPECT_EQ(walked, names);
        EXPECT_EQ(Named::alive, static_cast<int>(names.size()));
    }
    EXPECT_EQ(Named::alive, 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, DictLongNames,
                         ::testing::Values(Arrival::Shuffled, Arrival::Ascending, Arrival::Descending));

// A dictionary of elements that hold dictionaries: all freed, nothing twice.
struct Inner : Item {
    explicit Inner(const char* s) : Item(s) {}
};
struct Outer : NumItem {
    Dict<Inner> inner;
    explicit Outer(const char* s) : NumItem(s) {}
};

TEST(Dict, NestedDictionariesAreFreed) {
    Dict<Outer> d;
    for (int i = 0; i < 50; ++i) {
        std::string name = std::to_string(i % 7).insert(0, 1, 'o');
        Dict_iter<Outer> it(d);
        Outer* o = it.find(name.c_str());
        if (!o) {
            it.add(new Outer(name.c_str()));
            o = it.current();
        }
        Inner* in = new Inner(std::to_string(i).c_str());
        if (!Dict_iter<Inner>(o->inner).add(in)) delete in;
    }
    int total = 0;
    Dict_iter<Outer> it(d);
    for (Outer* o = it.first(); o; o = it.next()) {
        Dict_iter<Inner> jt(o->inner);
        for (Inner* p = jt.first(); p; p = jt.next()) ++total;
    }
    EXPECT_EQ(total, 50);
    // The sanitizer build checks that the destructors free everything.
}

}  // namespace
