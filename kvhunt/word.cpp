/*
 * Fills sorted, duplicate-free word lists: single texts through FindOrAdd, streams and files
 * through an iterator whose add refuses words already present.
 */
#include "word.h"

#include <fstream>
#include <string>

#include "dirsearch.h"

void Word::Write(std::ostream& out) const { out << name << '\n'; }

void Words::add(const char* word) {
    bool made;
    // Whether the word was new does not matter: a present word is simply kept.
    FindOrAdd(word, &made);
}

void Words::Write(std::ostream& out) const {
    for (const slink* p = head; p; p = p->next) static_cast<const Word*>(p)->Write(out);
    out.flush();
}

void Words::Read(std::istream& in) {
    Words_iter it(*this);
    it.ReadWords(in);
}

void Words::Read(const char* filename) {
    std::ifstream in(OsPath(filename));
    Read(in);
}

int Words_iter::ReadWords(std::istream& in) {
    if (!Valid()) return 0;
    std::string word;
    while (in >> word) {
        Word* w = new Word(word.c_str());
        // A rejected word stays ours, and the list would never free it.
        if (!add(w)) delete w;
    }
    return 1;
}
