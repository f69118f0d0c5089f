// Intrusive singly linked lists and the named element bases.
//
// Ownership: a typed list (`Islist<T>`, and so every `Dict<T>`) owns the
// elements linked into it and deletes them, as `T*`, when it ends. Elements
// must therefore be heap objects made with `new`, linked into one list only,
// and of the list's element class T (or of a class derived from T with a
// virtual destructor). The library itself never unlinks an element.
// `slist_base` is untyped and frees nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct slink {
    slink* next;  // the following link; null at the end of a list

    slink() : next(nullptr) {}
    explicit slink(slink* p) : next(p) {}
    slink* succ() const { return next; }
};

class slist_base_iter;

class slist_base {
public:
    slink* head;  // the first link; null for an empty list
    // Links made through either insert, here or through an iterator: every
    // way an element enters a list. An index over a list compares it with
    // its own count to know whether it has seen every element.
    unsigned long links;

    slist_base() : head(nullptr), links(0) {}
    slist_base(const slist_base&) = delete;
    slist_base& operator=(const slist_base&) = delete;

    // Links `a` in at the front of the list.
    void insert(slink* a);
    // Links `a` in where the iterator stands (just before its current link,
    // which `a` becomes) when the iterator is on this list; at the front of
    // the list otherwise.
    void insert(slink* a, slist_base_iter& at);
    slink* top() const { return head; }
    int empty() const { return head == nullptr ? 1 : 0; }
};

class slist_base_iter {
public:
    slink* curr;       // the current link; null past the end or on an empty list
    slink* prev;       // the link before curr; null when curr is the first link
    slist_base* base;  // the list iterated; null for a detached iterator

    // A detached iterator: no list, nothing current (Valid() is 0).
    slist_base_iter() : curr(nullptr), prev(nullptr), base(nullptr) {}
    // Stands on the first link of `basis`.
    explicit slist_base_iter(slist_base& basis) : curr(basis.head), prev(nullptr), base(&basis) {}
    // Attaches the iterator to `basis`, standing on its first link.
    void Reset(slist_base& basis) {
        base = &basis;
        curr = basis.head;
        prev = nullptr;
    }

    slink* current() const { return curr; }
    slink* first() {
        prev = nullptr;
        curr = base ? base->head : nullptr;
        return curr;
    }
    slink* next() {
        if (!curr) return nullptr;
        prev = curr;
        curr = curr->next;
        return curr;
    }
    // Links `p` in just before `curr` and makes it current; next() then goes
    // on with the link that was current before. Does nothing when detached.
    void insert(slink* p);
    int Valid() const { return base != nullptr ? 1 : 0; }
};

template <class T>
class Islist_iter;

// A list of T, which derives from slink by single non-virtual inheritance.
template <class T>
class Islist : public slist_base {
public:
    Islist() = default;
    // Deletes every element linked in.
    ~Islist() {
        for (slink* p = head; p;) {
            slink* n = p->next;
            delete static_cast<T*>(p);
            p = n;
        }
        head = nullptr;
    }
    void insert(slink* a) { slist_base::insert(a); }  // at the front
    int empty() const { return slist_base::empty(); }
};

template <class T>
class Islist_iter : public slist_base_iter {
public:
    Islist_iter() = default;
    explicit Islist_iter(Islist<T>& s) : slist_base_iter(s) {}
    void Reset(Islist<T>& s) { slist_base_iter::Reset(s); }

    T* current() const { return static_cast<T*>(slist_base_iter::current()); }
    T* first() { return static_cast<T*>(slist_base_iter::first()); }
    T* next() { return static_cast<T*>(slist_base_iter::next()); }
    void insert(slink* p) { slist_base_iter::insert(p); }
    int Valid() const { return slist_base_iter::Valid(); }
};

// A list link with an owned copy of its name.
class Item : public slink {
public:
    char* name;

    // Copies `str` (the empty name for null): a short name into the item
    // itself, a longer one into a heap block of its own. Most names (keys,
    // classnames, words) are short: one allocation each, and the name
    // beside its link.
    explicit Item(const char* str);
    ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    char* Name() const { return name; }

private:
    char store[24];
};

// An item with an occurrence count, 1 at construction.
class NumItem : public Item {
public:
    long num;  // wide enough for millions (a 16-bit count would wrap at 32767)

    explicit NumItem(const char* word) : Item(word), num(1) {}
    long Number() const { return num; }
    void Tick() { ++num; }
};
