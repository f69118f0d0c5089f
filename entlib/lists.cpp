#include "lists.h"

#include <algorithm>
#include <cstring>

void slist_base::insert(slink* a) {
    a->next = head;
    head = a;
    ++links;
}

void slist_base::insert(slink* a, slist_base_iter& at) {
    if (at.base == this)
        at.insert(a);
    else
        insert(a);
}

void slist_base_iter::insert(slink* p) {
    if (!base) return;
    if (prev) {
        p->next = curr;
        prev->next = p;
    } else {
        p->next = base->head;
        base->head = p;
    }
    curr = p;
    ++base->links;
}

Item::Item(const char* str) : slink() {
    if (!str) str = "";
    const std::size_t n = std::strlen(str) + 1;
    name = n <= sizeof store ? store : new char[n];
    std::memcpy(name, str, n);
}

Item::~Item() {
    if (name != store) delete[] name;
}

std::uint64_t NameIndex::Prefix(const char* name) {
    std::uint64_t prefix = 0;
    std::size_t i = 0;
    for (; i < 8 && name[i]; ++i) prefix = (prefix << 8) | static_cast<unsigned char>(name[i]);
    // Shorter names are padded with zero bytes, which sort below every byte.
    // The empty name is padding alone: a shift by all 64 bits is undefined.
    return i == 0 ? 0 : prefix << (8 * (8 - i));
}

int NameIndex::Compare(const Entry& e, std::uint64_t prefix, const char* name) {
    if (e.prefix != prefix) return e.prefix < prefix ? -1 : 1;
    return std::strcmp(e.item->Name(), name);
}

NameIndex::Place NameIndex::Lower(const char* what, Item** before, Item** at, bool* equal) const {
    const std::uint64_t prefix = Prefix(what);
    Place place;
    place.version = version;
    *before = *at = nullptr;
    *equal = false;
    if (blocks.empty()) return place;
    auto below = [&](const Entry& e) { return Compare(e, prefix, what) < 0; };
    place.block = static_cast<std::size_t>(
        std::partition_point(lasts.begin(), lasts.end(), below) - lasts.begin());
    if (place.block == blocks.size()) {  // beyond every name: the end of the last block
        place.block = blocks.size() - 1;
        place.pos = blocks.back().size();
        *before = lasts.back().item;
        return place;
    }
    const std::vector<Entry>& b = blocks[place.block];
    place.pos = static_cast<std::size_t>(std::partition_point(b.begin(), b.end(), below) - b.begin());
    if (place.pos > 0)
        *before = b[place.pos - 1].item;
    else if (place.block > 0)
        *before = lasts[place.block - 1].item;
    // The last entry of the block is not below `what`, so one stands here;
    // its name is only read when its prefix is the same.
    *at = b[place.pos].item;
    *equal = Compare(b[place.pos], prefix, what) == 0;
    return place;
}

bool NameIndex::Fits(const Place& at, const Entry& e) const {
    if (at.version != version || blocks.empty() || at.block >= blocks.size()) return false;
    const std::vector<Entry>& b = blocks[at.block];
    if (at.pos > b.size()) return false;
    const char* name = e.item->Name();
    const Entry* left = at.pos > 0 ? &b[at.pos - 1] : (at.block > 0 ? &lasts[at.block - 1] : nullptr);
    const Entry* right = at.pos < b.size() ? &b[at.pos]
                                           : (at.block + 1 < blocks.size() ? &blocks[at.block + 1][0] : nullptr);
    return (!left || Compare(*left, e.prefix, name) < 0) && (!right || Compare(*right, e.prefix, name) > 0);
}

void NameIndex::InsertAt(const Place& at, const Entry& e) {
    ++version;
    if (blocks.empty()) {
        blocks.emplace_back(1, e);
        lasts.push_back(e);
        return;
    }
    std::vector<Entry>& b = blocks[at.block];
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at.pos), e);
    lasts[at.block] = b.back();
    if (b.size() < 2 * BlockSize) return;
    std::vector<Entry> upper(b.begin() + BlockSize, b.end());
    b.resize(BlockSize);
    lasts[at.block] = b.back();
    const auto next = static_cast<std::ptrdiff_t>(at.block + 1);
    lasts.insert(lasts.begin() + next, upper.back());
    blocks.insert(blocks.begin() + next, std::move(upper));
}

void NameIndex::Insert(Item* e) {
    Item *before, *at;
    bool equal;
    InsertAt(Lower(e->Name(), &before, &at, &equal), Entry{Prefix(e->Name()), e});
}

void NameIndex::Insert(Item* e, const Place& hint) {
    const Entry entry{Prefix(e->Name()), e};
    if (Fits(hint, entry))
        InsertAt(hint, entry);
    else
        Insert(e);
}

void NameIndex::Clear() {
    blocks.clear();
    lasts.clear();
    ++version;
}
