// Faults the fuzzers found in the entity text library, each as the smallest
// case that shows it. The inputs that found them are kept in the fuzz
// targets' seed corpora (fuzz/corpus/), so the replay tests meet them too.
#include "dict2.h"
#include "lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Label : public Item {
public:
    explicit Label(const char* s) : Item(s) {}
};

// A census of blocks whose classname is "" files the empty name, and a
// dictionary of more than a handful of names answers through its index.
// The index sorts by the first 8 bytes of a name packed into 64 bits, and
// for the empty name it shifted by all 64: undefined behaviour, reported by
// the sanitizer build (found by fuzz_kvcensus and fuzz_keycensus). The
// empty name must come first and be found, entered before the index is
// built and after.
TEST(FuzzRegressions, EmptyNameInAnIndexedDictionary) {
    for (int before : {0, 5, 40}) {
        SCOPED_TRACE(before);
        Dict<Label> d;
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "c%02d", (i * 17) % 40);  // out of order
            names.push_back(buf);
        }
        for (int i = 0; i <= 40; ++i) {
            if (i == before) {
                EXPECT_EQ(1, d.add(new Label("")));
            }
            if (i < 40) {
                EXPECT_EQ(1, d.add(new Label(names[static_cast<std::size_t>(i)].c_str())));
            }
        }
        Label* empty = d.find("");
        ASSERT_NE(nullptr, empty);
        EXPECT_EQ(static_cast<slink*>(empty), d.head);
        Dict_iter<Label> it(d);
        EXPECT_EQ(nullptr, it.find("\x01"));  // sought after the empty name: just past it
        EXPECT_EQ(static_cast<slink*>(empty), it.prev);
        auto* dup = new Label("");
        if (d.add(dup))
            ADD_FAILURE() << "the empty name entered twice";
        else
            delete dup;  // refused, so still ours
    }
}

}  // namespace
