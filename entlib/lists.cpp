/*
 * Links elements into intrusive singly linked lists, at the front or just before an iterator's
 * current link, counting each insertion, and gives each named item its own copy of its name.
 */
#include "lists.h"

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
    // A name of up to 23 characters plus its NUL fits the inline store; the destructor frees only
    // a heap copy.
    name = n <= sizeof store ? store : new char[n];
    std::memcpy(name, str, n);
}

Item::~Item() {
    if (name != store) delete[] name;
}
