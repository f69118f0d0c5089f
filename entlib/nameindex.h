// The ordered index of a large dictionary.
//
// A census files up to millions of distinct values under one key, in no
// order, and each must be found or placed in name order. The index keeps its
// entries in blocks of contiguous, sorted entries, and a short table of the
// blocks with the last entry of each: a search reads the table, which stays
// in the cache, and a few lines of one block. Each entry keeps the first
// sixteen bytes of its name packed into two numbers that order as the bytes
// do, so a name is read only when two names agree in all sixteen (most keys,
// classnames, numbers and coordinates are shorter). The items themselves
// belong to the dictionary; the index only points at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Item;

class NameIndex {
public:
    // Where a name stands or belongs; valid while the index is unchanged.
    struct Place {
        std::size_t block = 0;
        std::size_t pos = 0;
        unsigned long version = 0;  // the index's version when it was found
    };

    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { Clear(); }

    // The place of the first name that is not smaller than `what`. The
    // element before that place goes to *before and the one at it to *at
    // (null where there is none); *equal tells whether *at is named `what`.
    Place Lower(const char* what, Item** before, Item** at, bool* equal) const;
    // Enters `e`, whose name is not in the index yet.
    void Insert(Item* e);
    // The same, at `hint` when that is still where e's name belongs.
    void Insert(Item* e, const Place& hint);
    void Clear();

    // Calls f(Item*) for every entry in order. The entries lie together
    // while the items they name are scattered over the heap in the order
    // they came, so each item is fetched a few entries before its turn.
    template <class F>
    void Walk(F f) const {
        constexpr std::size_t Ahead = 8;
        std::size_t block = 0, pos = 0;  // the entry fetched next
        auto fetch = [&] {
            if (block == blocks.size()) return;
            __builtin_prefetch(blocks[block].entries[pos].item);
            if (++pos == blocks[block].n) {
                ++block;
                pos = 0;
            }
        };
        for (std::size_t i = 0; i < Ahead; ++i) fetch();
        for (const Block& b : blocks)
            for (std::size_t i = 0; i < b.n; ++i) {
                fetch();
                f(b.entries[i].item);
            }
    }

private:
    // The first sixteen bytes of a name, zero-padded, as two big-endian
    // numbers.
    struct Key {
        std::uint64_t hi;
        std::uint64_t lo;
    };
    struct Entry {
        Key key;
        Item* item;
    };
    // A block and, beside it for the search of the table, its last entry.
    struct Block {
        Key key;
        Item* item;
        Entry* entries;
        std::uint32_t n;    // entries in use, at least one
        std::uint32_t cap;  // entries allocated
    };

    static Key KeyOf(const char* name);
    // Below zero, zero or above zero as the entry (k, e) stands below, at or
    // above the name `what`, whose key is `key`.
    static int Compare(const Key& k, const Item* e, const Key& key, const char* what);
    // The first of n sorted entries (or blocks) that is not below `what`
    // (n when there is none), and whether it is `what`.
    template <class E>
    static std::size_t LowerIn(const E* a, std::size_t n, const Key& key, const char* what, bool* equal);

    bool Fits(const Place& at, const Key& key, const Item* e) const;
    void InsertAt(const Place& at, const Key& key, Item* e);

    // A block splits in two halves when it reaches twice this size: inserts
    // move little, and the table stays short.
    static constexpr std::uint32_t BlockSize = 64;
    std::vector<Block> blocks;  // in order, none empty; each owns its entries
    unsigned long version = 0;
};
