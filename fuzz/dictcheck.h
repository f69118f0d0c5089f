// The invariants of a sorted dictionary, checked after a fuzzed run.
//
// A dictionary that has grown keeps an ordered index beside its list, and
// find goes through the index; a census that filed a name twice, or out of
// order, would print a wrong report without ever crashing. So: names
// strictly ascending in byte order, each found again by find, and every
// link made still in the list.
#pragma once

#include <cstring>

#include "dict2.h"
#include "harness.h"

namespace fuzz {

template <class T, class Visit>
void CheckDict(Dict<T>& dict, Visit visit) {
    Dict_iter<T> it(dict);
    const char* prev = nullptr;
    unsigned long count = 0;
    for (T* e = it.first(); e; e = it.next()) {
        Check(!prev || std::strcmp(prev, e->Name()) < 0, "Dict: names not strictly ascending");
        Check(dict.find(e->Name()) == e, "Dict: find misses an element of the list");
        prev = e->Name();
        ++count;
        visit(*e);
    }
    Check(count == dict.links, "Dict: an element linked in is not in the list");
}

template <class T>
void CheckDict(Dict<T>& dict) {
    CheckDict(dict, [](T&) {});
}

}  // namespace fuzz
