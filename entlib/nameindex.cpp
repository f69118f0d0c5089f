#include "nameindex.h"

#include <cstring>

#include "lists.h"

NameIndex::Key NameIndex::KeyOf(const char* name) {
    std::uint64_t hi = 0, lo = 0;
    std::size_t i = 0;
    for (; i < 8 && name[i]; ++i) hi |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (56 - 8 * i);
    if (i == 8)
        for (; i < 16 && name[i]; ++i)
            lo |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (120 - 8 * i);
    return Key{hi, lo};
}

int NameIndex::Compare(const Key& k, const Item* e, const Key& key, const char* what) {
    if (k.hi != key.hi) return k.hi < key.hi ? -1 : 1;
    if (k.lo != key.lo) return k.lo < key.lo ? -1 : 1;
    // The same sixteen bytes. A zero last byte means both names end inside
    // them, at the same place; otherwise both go on, and the rest decides.
    if ((key.lo & 0xFFu) == 0) return 0;
    return std::strcmp(e->Name() + 16, what + 16);
}

template <class E>
std::size_t NameIndex::LowerIn(const E* a, std::size_t n, const Key& key, const char* what, bool* equal) {
    *equal = false;
    if (n == 0) return 0;
    auto below = [&](const Key& k) { return (k.hi < key.hi) | ((k.hi == key.hi) & (k.lo < key.lo)); };
    // The first key not below the sought one, without branches to
    // mispredict; both places the next step may look at are fetched ahead.
    const E* base = a;
    for (std::size_t len = n; len > 1;) {
        const std::size_t half = len / 2;
        __builtin_prefetch(base + half / 2);
        __builtin_prefetch(base + half + half / 2);
        base = below(base[half].key) ? base + half : base;
        len -= half;
    }
    std::size_t lo = static_cast<std::size_t>(base - a) + (below(base->key) ? 1 : 0);
    auto same = [&](std::size_t i) { return a[i].key.hi == key.hi && a[i].key.lo == key.lo; };
    if (lo == n || !same(lo)) return lo;
    if ((key.lo & 0xFFu) == 0) {  // a short name: the key is the whole name
        *equal = true;
        return lo;
    }
    // Long names that share their first sixteen bytes: a binary search over
    // their run, which may be long (numbered messages, paths in one folder).
    std::size_t hi = lo + 1;
    if (hi < n && same(hi)) {
        std::size_t step = 1;  // gallop to the end of the run
        while (hi + step < n && same(hi + step)) step *= 2;
        std::size_t end = hi + step < n ? hi + step : n;
        while (hi < end) {
            const std::size_t mid = hi + (end - hi) / 2;
            if (same(mid))
                hi = mid + 1;
            else
                end = mid;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int r = std::strcmp(a[mid].item->Name() + 16, what + 16);
        if (r == 0) {
            *equal = true;
            return mid;
        }
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

NameIndex::Place NameIndex::Lower(const char* what, Item** before, Item** at, bool* equal) const {
    Place place;
    place.version = version;
    *before = *at = nullptr;
    *equal = false;
    if (blocks.empty()) return place;
    const Key key = KeyOf(what);
    bool last = false;  // whether the block's last entry is `what`
    place.block = LowerIn(blocks.data(), blocks.size(), key, what, &last);
    if (place.block == blocks.size()) {  // beyond every name: the end of the last block
        place.block = blocks.size() - 1;
        place.pos = blocks.back().n;
        *before = blocks.back().item;
        return place;
    }
    // The block's last entry is not below `what`, so one stands here.
    const Block& b = blocks[place.block];
    place.pos = last ? b.n - 1 : LowerIn(b.entries, b.n, key, what, equal);
    *equal = *equal || last;
    if (place.pos > 0)
        *before = b.entries[place.pos - 1].item;
    else if (place.block > 0)
        *before = blocks[place.block - 1].item;
    *at = b.entries[place.pos].item;
    return place;
}

bool NameIndex::Fits(const Place& at, const Key& key, const Item* e) const {
    if (at.version != version || blocks.empty() || at.block >= blocks.size()) return false;
    const Block& b = blocks[at.block];
    if (at.pos > b.n) return false;
    const char* name = e->Name();
    if (at.pos > 0) {
        const Entry& left = b.entries[at.pos - 1];
        if (Compare(left.key, left.item, key, name) >= 0) return false;
    } else if (at.block > 0) {
        const Block& left = blocks[at.block - 1];
        if (Compare(left.key, left.item, key, name) >= 0) return false;
    }
    if (at.pos < b.n) return Compare(b.entries[at.pos].key, b.entries[at.pos].item, key, name) > 0;
    if (at.block + 1 < blocks.size()) {
        const Entry& right = blocks[at.block + 1].entries[0];
        return Compare(right.key, right.item, key, name) > 0;
    }
    return true;
}

void NameIndex::InsertAt(const Place& at, const Key& key, Item* e) {
    ++version;
    if (blocks.empty()) {
        constexpr std::uint32_t first = 16;
        blocks.push_back(Block{key, e, new Entry[first], 1, first});
        blocks.back().entries[0] = Entry{key, e};
        return;
    }
    Block& b = blocks[at.block];
    if (b.n == b.cap) {  // grows by doubling up to the size at which it splits
        Entry* grown = new Entry[std::size_t{2} * b.cap];
        std::memcpy(grown, b.entries, b.n * sizeof(Entry));
        delete[] b.entries;
        b.entries = grown;
        b.cap *= 2;
    }
    std::memmove(b.entries + at.pos + 1, b.entries + at.pos, (b.n - at.pos) * sizeof(Entry));
    b.entries[at.pos] = Entry{key, e};
    ++b.n;
    b.key = b.entries[b.n - 1].key;
    b.item = b.entries[b.n - 1].item;
    if (b.n < 2 * BlockSize) return;
    Block upper{b.key, b.item, new Entry[std::size_t{2} * BlockSize], b.n - BlockSize, 2 * BlockSize};
    std::memcpy(upper.entries, b.entries + BlockSize, upper.n * sizeof(Entry));
    b.n = BlockSize;
    b.key = b.entries[b.n - 1].key;
    b.item = b.entries[b.n - 1].item;
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at.block + 1), upper);
}

void NameIndex::Insert(Item* e) {
    Item *before, *at;
    bool equal;
    InsertAt(Lower(e->Name(), &before, &at, &equal), KeyOf(e->Name()), e);
}

void NameIndex::Insert(Item* e, const Place& hint) {
    const Key key = KeyOf(e->Name());
    if (Fits(hint, key, e))
        InsertAt(hint, key, e);
    else
        Insert(e);
}

void NameIndex::Clear() {
    for (Block& b : blocks) delete[] b.entries;
    blocks.clear();
    ++version;
}
