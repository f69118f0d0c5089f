#include "kvhunt.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "dirsearch.h"
#include "entlib.h"

void KeyDict::Write(std::ostream& out) const {
    for (const slink* p = head; p; p = p->next) {
        out << "     ";
        static_cast<const Word*>(p)->Write(out);
    }
    out.flush();
}

void Entity::Write(std::ostream& out) const {
    out << name << ":\n";
    keys.Write(out);
}

void write_spawnflags(std::ostream& out, const char* chspawn) {
    const int sspawn = shave_spawnflags(chspawn);
    char strspawn[32];
    std::snprintf(strspawn, sizeof strspawn, "%d %d %d %d %d %d %d %d", sspawn & 1, sspawn & 2,
                  sspawn & 4, sspawn & 8, sspawn & 16, sspawn & 32, sspawn & 64, sspawn & 128);
    out << '"' << chspawn << "\" = " << strspawn << '\n';
}

namespace {

// Whether the first `f` pairs carry every key sought (an empty key list is
// carried by every block).
bool CarriesKeys(const std::vector<Pair>& entity, std::size_t f, Entity* theentity) {
    EntKey_iter keys(theentity);
    for (const Word* key = keys.current(); key; key = keys.next()) {
        std::size_t i = 0;
        while (i < f && entity[i].key != key->Name()) ++i;
        if (i == f) return false;
    }
    return true;
}

void WriteBlock(Search& search, std::size_t f) {
    std::ostream& out = *search.out;
    if (!search.entityfound) {
        out << ">> " << search.filename << "<<\n";
        search.entityfound = 1;
    }
    out << " ***** \n";
    // Found through a pattern, a block shows which classname matched.
    if (search.wild) out << "   \"classname\" \"" << search.classname << "\"\n";
    for (std::size_t i = 0; i < f; ++i) {
        const Pair& pair = search.entity[i];
        if (pair.key == "spawnflags") {
            out << "  \"spawnflags\" ";
            write_spawnflags(out, pair.value.c_str());
        } else {
            out << "   \"" << pair.key << "\" \"" << pair.value << "\"\n";
        }
    }
}

}  // namespace

int Read_Entry(Reader& reader, Search& search) {
    std::vector<Pair>& entity = search.entity;
    std::size_t f = 0;  // pairs stored so far in this block
    int relevant = 0;   // 1 once a classname line of the block has matched
    char key[128];
    char value[128];
    const char* line;
    while (reader.Get(line)) {
        if (line[0] == '}') {
            if (!relevant || !CarriesKeys(entity, f, search.theentity)) return 0;
            WriteBlock(search, f);
            return 1;
        }
        Get_Field(line, key, value);
        // classname pairs are judged, never stored, so they are never printed
        // and never found as a searched key.
        if (std::strcmp(key, "classname") == 0) {
            if (!relevant && WildMatch(search.theentity->Name(), value)) {
                relevant = 1;
                if (search.wild) search.classname.assign(value);
            }
            continue;
        }
        if (f == entity.size()) entity.emplace_back();
        entity[f].key.assign(key);
        entity[f].value.assign(value);
        ++f;
    }
    return 0;
}

long Search_Reader(Reader& reader, Search& search) {
    long printed = 0;
    const char* line;
    while (reader.Get(line)) {
        if (line[0] == '{') printed += Read_Entry(reader, search);
    }
    return printed;
}
