#include "kvhunt.h"

#include <charconv>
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

void append_spawnflags(std::string& dest, const char* chspawn) {
    const int sspawn = shave_spawnflags(chspawn);
    dest += '"';
    dest += chspawn;
    dest += "\" =";
    // Each bit's value, as "%d" writes it; a formatted print per block
    // costs more than the rest of the line.
    for (int bit = 1; bit <= 128; bit <<= 1) {
        char digits[4];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sspawn & bit);
        dest += ' ';
        dest.append(digits, end);
    }
    dest += '\n';
}

void write_spawnflags(std::ostream& out, const char* chspawn) {
    std::string line;
    append_spawnflags(line, chspawn);
    out << line;
}

namespace {

// Whether the first `f` pairs carry every key sought (an empty key list is
// carried by every block).
bool CarriesKeys(const Search& search, std::size_t f) {
    // Every block that matches its classname asks, so the list is walked
    // in place rather than through an iterator made on the heap.
    for (const slink* p = search.theentity->keys.head; p; p = p->next) {
        const char* key = static_cast<const Word*>(p)->Name();
        const std::size_t keylen = std::strlen(key);
        std::size_t i = 0;
        while (i < f && !(search.entity[i].keylen == keylen &&
                          std::memcmp(search.text.data() + search.entity[i].key, key, keylen) == 0))
            ++i;
        if (i == f) return false;
    }
    return true;
}

// Puts the block together in search.outbuf, splitting each value from the
// rest of its line, and writes it.
void WriteBlock(Search& search, std::size_t f) {
    std::string& out = search.outbuf;
    out.clear();
    if (!search.entityfound) {
        out += ">> ";
        out += search.filename;
        out += "<<\n";
        search.entityfound = 1;
    }
    out += " ***** \n";
    // Found through a pattern, a block shows which classname matched.
    if (search.wild) {
        out += "   \"classname\" \"";
        out += search.classname;
        out += "\"\n";
    }
    Field field;
    for (std::size_t i = 0; i < f; ++i) {
        const Pair& pair = search.entity[i];
        const char* key = search.text.data() + pair.key;
        field.rest = search.text.data() + pair.rest;
        field.end = field.rest + pair.restlen;
        Split_Value(field);
        if (Is_Named(key, pair.keylen, "spawnflags")) {
            out += "  \"spawnflags\" ";
            append_spawnflags(out, field.value);
        } else {
            out += "   \"";
            out.append(key, pair.keylen);
            out += "\" \"";
            out.append(field.value, field.valuelen);
            out += "\"\n";
        }
    }
    search.out->write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Whether a block's classname is the one sought.
bool ClassMatches(const Search& search, const char* value, std::size_t len) {
    // Without '*' or '?' a pattern matches only itself: a plain comparison.
    if (search.wild) return WildMatch(search.theentity->Name(), value);
    return len == search.namelen && std::memcmp(value, search.theentity->Name(), len) == 0;
}

}  // namespace

int Read_Entry(Reader& reader, Search& search) {
    std::vector<Pair>& entity = search.entity;
    std::string& text = search.text;
    std::size_t f = 0;  // pairs stored so far in this block
    text.clear();
    int relevant = 0;   // 1 once a classname line of the block has matched
    Field field;
    char* line;
    std::size_t len;
    while (reader.Get(line, len)) {
        if (line[0] == '}') {
            if (!relevant || !CarriesKeys(search, f)) return 0;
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
            if (!relevant && ClassMatches(search, value, field.valuelen)) {
                relevant = 1;
                if (search.wild) search.classname.assign(value, field.valuelen);
            }
            continue;
        }
        if (f == entity.size()) entity.emplace_back();
        Pair& pair = entity[f++];
        pair.key = text.size();
        pair.keylen = field.keylen;
        text.append(key, field.keylen + 1);
        pair.rest = text.size();
        pair.restlen = static_cast<std::size_t>(field.end - field.rest);  // split if printed
        text.append(field.rest, pair.restlen + 1);
    }
    return 0;
}

long Search_Reader(Reader& reader, Search& search) {
    long printed = 0;
    ForEachBlock(reader, [&] { printed += Read_Entry(reader, search); });
    return printed;
}

}  // namespace kvhunt
