// Sorted, name-keyed dictionaries over the intrusive lists.
//
// The names of a Dict<T> stand strictly ascending in strcmp order (bytes
// compared as unsigned values), each name once. T derives from Item (directly
// or through NumItem). A Dict_iter's find leaves the iterator where the sought
// name is, or where it belongs, so that add is one search and one insert.
//
// A census files up to millions of distinct values under one key, so a
// dictionary that has grown past a handful of elements keeps an ordered index
// beside its list (NameIndex): find then costs O(log n) instead of a walk
// from the head. The index is only a faster way to the same place; the list
// stays the dictionary, and iteration and insertion work on it as before.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "lists.h"
#include "namehash.h"
#include "nameindex.h"

template <class T>
class Dict_iter;

template <class T>
class Dict : public Islist<T> {
public:
    Dict() = default;
    // The element named `what`, or null (a search from the first element).
    T* find(const char* what);
    // Links `what` in at its place: 1, or 0 when the name is present (then
    // `what` stays unlinked and remains the caller's).
    int add(Item* what);
    // Find-or-insert, the step of every census: the element named `word`,
    // made as `new T(word)` and linked at its place when there is none;
    // `*made` tells which.
    T* FindOrAdd(const char* word, bool* made);

    // Calls f(T*) for every element, in the list's order. A large
    // dictionary goes through its index, which fetches the elements ahead.
    template <class F>
    void ForEach(F f) {
        if (Complete()) {
            index.Walk([&](Item* e) { f(static_cast<T*>(e)); });
            return;
        }
        for (slink* p = this->head; p; p = p->next) f(static_cast<T*>(p));
    }

    // Whether a find goes through the index (the dictionary is large, and
    // the index holds every element): the fast path, kept honest by tests.
    bool UsesIndex() const { return Complete(); }

    // Deletes the elements, a large dictionary through its index; the list
    // then has nothing left to delete.
    ~Dict() {
        if (!Complete()) return;
        index.Walk([](Item* e) { delete static_cast<T*>(e); });
        this->head = nullptr;
    }

private:
    friend class Dict_iter<T>;

    // Below this many elements a walk along the list is as quick as the
    // index and costs no memory.
    static constexpr unsigned long IndexFrom = 16;

    // Whether the index can answer: the dictionary is large enough, and the
    // index holds every element, rebuilt from the list when some element
    // entered by a way that did not tell it (counted by `links`).
    bool Indexed() {
        if (this->links < IndexFrom) return false;
        if (indexed != this->links) {
            index.Clear();
            for (slink* p = this->head; p; p = p->next) index.Insert(static_cast<T*>(p));
            indexed = this->links;
        }
        return true;
    }

    // Whether the index holds every element now, without rebuilding it.
    bool Complete() const { return this->links >= IndexFrom && indexed == this->links; }

    // Called just after `e` was linked in through an iterator, with the
    // place that iterator's last search found in the index.
    void Linked(T* e, const NameIndex::Place& hint) {
        if (indexed + 1 == this->links && this->links > IndexFrom) {
            index.Insert(e, hint);
            indexed = this->links;
        }
    }

    NameIndex index;
    unsigned long indexed = 0;  // `links` when the index was last complete
};

template <class T>
class Dict_iter : public Islist_iter<T> {
public:
    Dict_iter() = default;
    explicit Dict_iter(Dict<T>& d) : Islist_iter<T>(d), dict(&d) {}

    // On a dictionary, find may use its index; on a plain list (sorted by
    // its user) it walks, since a plain list has no index to reach.
    void Reset(Dict<T>& d) {
        Islist_iter<T>::Reset(d);
        dict = &d;
    }
    void Reset(Islist<T>& s) {
        Islist_iter<T>::Reset(s);
        dict = nullptr;
    }

    // The element named `what`, or null. Afterwards the iterator stands on
    // the element found, or on the first element whose name is greater than
    // `what` (past the end, with `prev` on the last element, when there is
    // none): where insert puts that name. An iterator already on `what` does
    // not move.
    T* find(const char* what) {
        T* c = this->current();
        int r = c ? Compare(c->Name(), what) : 1;
        if (c && r == 0) return c;
        Dict<T>* d = Indexable();
        if (d && d->Indexed()) {
            // Already where `what` belongs (as after a find that failed,
            // before add): nothing to search.
            if (c && this->prev && r > 0 && std::strcmp(static_cast<T*>(this->prev)->Name(), what) < 0)
                return nullptr;
            return FindIndexed(*d, what);
        }
        // Searches on from the current element when `what` is not smaller
        // than its name, from the first otherwise.
        c = (c && r < 0) ? this->next() : this->first();
        while (c && (r = Compare(c->Name(), what)) < 0) c = this->next();
        return (c && r == 0) ? c : nullptr;
    }

    // Links `p` in just before the current element and makes it current.
    void insert(slink* p) {
        Islist_iter<T>::insert(p);
        if (Dict<T>* d = Indexable()) d->Linked(static_cast<T*>(p), hint);
    }

    // find, then insert: 1 when `what` was linked (it is then the current
    // element), 0 when its name is present (`what` stays the caller's).
    int add(Item* what) {
        if (!what || find(what->Name())) return 0;
        insert(what);
        return 1;
    }

private:
    // strcmp's order; most names of a walk differ at their first byte, and
    // that byte alone then decides.
    static int Compare(const char* a, const char* b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        return std::strcmp(a, b);
    }

    // The dictionary iterated, when the iterator stands on one: never a
    // list that a base class's Reset attached it to.
    Dict<T>* Indexable() const { return dict && this->base == dict ? dict : nullptr; }

    T* FindIndexed(Dict<T>& d, const char* what) {
        Item *before, *at;
        bool equal;
        hint = d.index.Lower(what, &before, &at, &equal);
        // The index holds every element of the list in the list's order, so
        // its neighbours are the list's: prev->next == curr.
        this->prev = before;
        this->curr = at;
        return equal ? static_cast<T*>(at) : nullptr;
    }

    // Where the last search through the index ended: where an element of
    // the sought name goes, while the index is unchanged.
    NameIndex::Place hint;
    Dict<T>* dict = nullptr;
};

template <class T>
T* Dict<T>::find(const char* what) {
    Dict_iter<T> it(*this);
    return it.find(what);
}

template <class T>
T* Dict<T>::FindOrAdd(const char* word, bool* made) {
    Dict_iter<T> it(*this);
    T* e = it.find(word);
    *made = e == nullptr;
    if (!e) {
        e = new T(word);
        it.insert(e);  // where the failed find left the iterator
    }
    return e;
}

template <class T>
int Dict<T>::add(Item* what) {
    Dict_iter<T> it(*this);
    return it.add(what);
}

// A dictionary with a hash table in front of its find-or-insert. A census
// looks up a classname for every block and a key for every field it keeps;
// one hash probe costs less than the ordered search, which is then needed
// only for a name not seen before. The table remembers only what FindOrAdd
// handed out, and a name it does not know goes to the dictionary itself:
// an element linked in some other way is still found, never made twice.
template <class T>
class HashedDict : public Dict<T> {
public:
    // Dict::FindOrAdd for `word`, `len` characters and a NUL.
    T* FindOrAdd(const char* word, std::size_t len, bool* made) {
        const std::uint64_t hash = HashName({word, len});
        Known* k = Probe(word, len, hash);
        if (k->element) {
            ++answered;
            *made = false;
            return k->element;
        }
        T* e = Dict<T>::FindOrAdd(word, made);
        if ((count + 1) * 2 > known.size()) {
            Grow();
            k = Probe(word, len, hash);
        }
        *k = Known{hash, len, e};
        ++count;
        return e;
    }
    T* FindOrAdd(const char* word, bool* made) { return FindOrAdd(word, std::strlen(word), made); }
    // The same for a name that stands `at`-th in a run of names that mostly
    // repeats from run to run (the keys of the blocks of one classname): the
    // element handed out for that place last time is tried before the table.
    T* FindOrAddAt(std::size_t at, const char* word, std::size_t len, bool* made) {
        if (at < recent.size()) {
            const Recent& r = recent[at];
            if (r.len == len && std::memcmp(r.element->Name(), word, len) == 0) {
                ++byplace;
                *made = false;
                return r.element;
            }
        } else {
            recent.resize(at + 1);
        }
        T* e = FindOrAdd(word, len, made);
        recent[at] = Recent{e, len};
        return e;
    }

    // The fast paths, kept honest by tests, since a fault in either would
    // make the census slow but not wrong: how many finds the table
    // answered, how many FindOrAddAt answered from the last run's place,
    // and how many slots the table's probes looked at (its growth
    // included).
    std::size_t Answered() const { return answered; }
    std::size_t AnsweredByPlace() const { return byplace; }
    std::size_t Probes() const { return probes; }

private:
    // A slot of the open addressing table: empty while `element` is null.
    // The whole hash and the length decide most comparisons without the
    // element's name.
    struct Known {
        std::uint64_t hash;
        std::size_t len;
        T* element;
    };

    // The slot of `word`, or the empty slot where it belongs. At most half
    // the slots are used, so an empty one is always met.
    Known* Probe(const char* word, std::size_t len, std::uint64_t hash) {
        const std::size_t mask = known.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            ++probes;
            Known& k = known[i];
            if (!k.element) return &k;
            if (k.hash == hash && k.len == len && std::memcmp(k.element->Name(), word, len) == 0)
                return &k;
        }
    }

    void Grow() {
        const std::vector<Known> old =
            std::exchange(known, std::vector<Known>(known.size() * 2, Known{0, 0, nullptr}));
        for (const Known& k : old)
            if (k.element) *Probe(k.element->Name(), k.len, k.hash) = k;
    }

    struct Recent {
        T* element;
        std::size_t len;
    };

    std::vector<Known> known = std::vector<Known>(8, Known{0, 0, nullptr});
    std::vector<Recent> recent;  // what FindOrAddAt handed out last for each place
    std::size_t count = 0;       // slots in use
    std::size_t answered = 0;
    std::size_t byplace = 0;
    std::size_t probes = 0;
};
