#include "lists.h"

#include <cstring>
#include <new>
#include <vector>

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

// ---- Where items live -----------------------------------------------------
//
// A census makes millions of small items and frees them all at its end. They
// come from large slabs, one free list per size, so that making one is a
// pointer bump and freeing one a push, and the end of a census does not
// spend its time in the general allocator. The slabs stay with the process
// and serve the next census; freed items are reused.
//
// Under AddressSanitizer every item is an allocation of its own again, so
// that a read past an item or after its end is still caught. Not thread-safe:
// the programs are single-threaded.

#if defined(__SANITIZE_ADDRESS__)
#define ENTLIB_OWN_ITEMS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENTLIB_OWN_ITEMS 0
#endif
#endif
#ifndef ENTLIB_OWN_ITEMS
#define ENTLIB_OWN_ITEMS 1
#endif

#if ENTLIB_OWN_ITEMS

namespace {

class ItemSlabs {
public:
    static constexpr std::size_t Step = 16;  // sizes rounded up to this; keeps alignment
    static constexpr std::size_t Sizes = 8;  // up to 128 bytes; larger ones go to the heap
    static constexpr std::size_t Slab = std::size_t{1} << 16;

    static std::size_t SizeClass(std::size_t n) { return (n + Step - 1) / Step; }

    void* Take(std::size_t c) {
        if (void* p = free[c - 1]) {
            free[c - 1] = *static_cast<void**>(p);
            return p;
        }
        const std::size_t size = c * Step;
        if (left < size) {
            // What is left of the old slab (under 128 bytes) is given up.
            slabs.push_back(static_cast<char*>(::operator new(Slab)));
            next = slabs.back();
            left = Slab;
        }
        void* p = next;
        next += size;
        left -= size;
        return p;
    }

    void Give(void* p, std::size_t c) {
        *static_cast<void**>(p) = free[c - 1];
        free[c - 1] = p;
    }

private:
    void* free[Sizes] = {};
    char* next = nullptr;
    std::size_t left = 0;
    std::vector<char*> slabs;  // kept reachable for the process's lifetime
};

// Made on first use and never destroyed, so that an item freed by some
// static object's destructor at exit still has somewhere to go.
ItemSlabs& Slabs() {
    static ItemSlabs* slabs = new ItemSlabs;
    return *slabs;
}

}  // namespace

void* Item::operator new(std::size_t n) {
    const std::size_t c = ItemSlabs::SizeClass(n);
    if (c == 0 || c > ItemSlabs::Sizes) return ::operator new(n);
    return Slabs().Take(c);
}

void Item::operator delete(void* p, std::size_t n) {
    const std::size_t c = ItemSlabs::SizeClass(n);
    if (c == 0 || c > ItemSlabs::Sizes)
        ::operator delete(p);
    else
        Slabs().Give(p, c);
}

#else

void* Item::operator new(std::size_t n) { return ::operator new(n); }
void Item::operator delete(void* p, std::size_t) { ::operator delete(p); }

#endif
