// Word lists: short texts kept in ascending byte order (strcmp), each text
// once, on the sorted dictionaries of the entity library. The search keeps
// the key names it looks for in one; reading words from a stream or a file
// completes the module for other callers.
#pragma once

#include <istream>
#include <ostream>

#include "dict2.h"

class Word : public Item {
public:
    explicit Word(const char* word) : Item(word) {}

    // The text and a line feed.
    void Write(std::ostream& out) const;
};

// Owns its words (a Dict deletes its elements when it ends).
class Words : public Dict<Word> {
public:
    Words() = default;

    // Links in a new Word holding `word` at its place, unless a word of
    // exactly that text is present; then the list is left as it was.
    void add(const char* word);
    // Every word in list order, one per line; then flushes `out`.
    void Write(std::ostream& out) const;
    // Adds the whitespace-separated words of `in` (ReadWords).
    void Read(std::istream& in);
    // Adds the words of the named file; a file that cannot be opened adds
    // nothing and is not reported.
    void Read(const char* filename);
};

class Words_iter : public Dict_iter<Word> {
public:
    explicit Words_iter(Words& words) : Dict_iter<Word>(words) {}

    // Adds every whitespace-separated word of `in`, each taken whole however
    // long it is, until the stream's word extraction fails: then 1. A word
    // already present is not added. 0, reading nothing, when the iterator
    // is bound to no list.
    int ReadWords(std::istream& in);
};
