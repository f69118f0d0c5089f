// Sorted, name-keyed dictionaries over the intrusive lists.
//
// The names of a Dict<T> stand strictly ascending in strcmp order (bytes
// compared as unsigned values), each name once. T derives from Item (directly
// or through NumItem). A Dict_iter's find leaves the iterator where the sought
// name is, or where it belongs, so that add is one search and one insert.
#pragma once

#include <cstring>

#include "lists.h"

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
};

template <class T>
class Dict_iter : public Islist_iter<T> {
public:
    Dict_iter() = default;
    explicit Dict_iter(Dict<T>& d) : Islist_iter<T>(d) {}

    // The element named `what`, or null. Searches on from the current element
    // when `what` is not smaller than its name, from the first otherwise.
    // Afterwards the iterator stands on the element found, or on the first
    // element whose name is greater than `what` (past the end, with `prev` on
    // the last element, when there is none): where insert puts that name.
    T* find(const char* what) {
        T* c = this->current();
        if (c) {
            const int r = std::strcmp(c->Name(), what);
            if (r == 0) return c;
            // Greater: start again at the first element. Smaller: stay, and
            // the loop below steps on from here.
            c = (r > 0) ? this->first() : this->next();
        } else {
            c = this->first();
        }
        int r = 1;
        while (c && (r = std::strcmp(c->Name(), what)) < 0) c = this->next();
        return (c && r == 0) ? c : nullptr;
    }

    // find, then insert: 1 when `what` was linked (it is then the current
    // element), 0 when its name is present (`what` stays the caller's).
    int add(Item* what) {
        if (!what || find(what->Name())) return 0;
        this->insert(what);
        return 1;
    }
};

template <class T>
T* Dict<T>::find(const char* what) {
    Dict_iter<T> it(*this);
    return it.find(what);
}

template <class T>
int Dict<T>::add(Item* what) {
    Dict_iter<T> it(*this);
    return it.add(what);
}
