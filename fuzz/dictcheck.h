// The invariants of a sorted dictionary, checked after a fuzzed run.
//
// A dictionary that has grown keeps an ordered index beside its list, and
// find goes through the index; a census that filed a name twice, or out of
// order, would print a wrong report without ever crashing. So: names
// strictly ascending in byte order, each found again by find, and every
// link made still in the list.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dict2.h"
#include "nameset.h"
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

// A name set: read in order, every name strictly above the one before,
// found again, and as many as it counts.
template <class Visit>
void CheckNames(NameSet& set, Visit visit) {
    std::vector<std::string> names;
    set.ForEachSorted([&](const char* name) { names.emplace_back(name); });
    Check(names.size() == set.Size(), "NameSet: a name added is not read back");
    for (std::size_t i = 0; i < names.size(); ++i) {
        Check(i == 0 || std::strcmp(names[i - 1].c_str(), names[i].c_str()) < 0, "NameSet: names not strictly ascending");
        Check(set.Contains(names[i]), "NameSet: a name read back is not found");
        visit(names[i].c_str());
    }
}

}  // namespace fuzz
