#include "kvhunt.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "dirsearch.h"
#include "entlib.h"

namespace kvhunt {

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
    Field field;
    char* line;
    std::size_t len;
    while (reader.Get(line, len)) {
        if (line[0] == '}') {
            if (!relevant || !CarriesKeys(entity, f, search.theentity)) return 0;
            // Only a block that is printed needs its values: each is split
            // now from the rest of its line.
            for (std::size_t i = 0; i < f; ++i) {
                std::string& rest = entity[i].value;
                field.rest = rest.data();
                field.end = rest.data() + rest.size();
                Split_Value(field);
                search.value.assign(field.value, field.valuelen);
                rest.swap(search.value);
            }
            WriteBlock(search, f);
            return 1;
        }
        Split_Key(line, len, field);
        const char* key = field.key;
        // classname pairs are judged, never stored, so they are never printed
        // and never found as a searched key.
        if (Is_Named(key, field.keylen, "classname")) {
            Split_Value(field);
            const char* value = field.value;
            if (!relevant && WildMatch(search.theentity->Name(), value)) {
                relevant = 1;
                if (search.wild) search.classname.assign(value, field.valuelen);
            }
            continue;
        }
        if (f == entity.size()) entity.emplace_back();
        entity[f].key.assign(key, field.keylen);
        entity[f].value.assign(field.rest, static_cast<std::size_t>(field.end - field.rest));  // split if printed
        ++f;
    }
    return 0;
}

long Search_Reader(Reader& reader, Search& search) {
    long printed = 0;
    ForEachBlock(reader, [&] { printed += Read_Entry(reader, search); });
    return printed;
}

}  // namespace kvhunt
