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

Search::Search(Entity* sought, const std::string& name, std::ostream& output)
    : theentity(sought),
      filename(name),
      out(&output),
      wild(std::strpbrk(sought->Name(), "*?") != nullptr),
      namelen(std::strlen(sought->Name())) {
    for (const slink* p = sought->keys.head; p; p = p->next) keys.emplace_back(static_cast<const Word*>(p)->Name());
    carriedin.assign(keys.size(), 0);
}

namespace {

// Puts the block's lines together in search.outbuf, each pair but classname
// split whole, and writes them at once: the reader of a name list writes
// each file's name to the same stream when it opens it, so a block cannot
// wait for the next.
void WriteBlock(Search& search) {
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
    char* const end = search.text.end();
    for (char* line = search.text.begin(); line < end;) {
        const std::size_t len = std::strlen(line);
        char* const next = line + len + 1;
        Split_Field(line, len, field);
        line = next;
        // classname pairs are judged, never printed.
        if (Is_Named(field.key, field.keylen, "classname")) continue;
        if (Is_Named(field.key, field.keylen, "spawnflags")) {
            out += "  \"spawnflags\" ";
            append_spawnflags(out, field.value);
        } else {
            out += "   \"";
            out.append(field.key, field.keylen);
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
    ByteStore& text = search.text;
    text.Clear();
    const unsigned long block = ++search.blocks;
    std::size_t carried = 0;  // keys sought that the block has carried so far
    int relevant = 0;         // 1 once a classname line of the block has matched
    Field field;
    char* line;
    std::size_t len;
    while (reader.Get(line, len)) {
        if (line[0] == '}') {
            if (!relevant || carried != search.keys.size()) return 0;
            WriteBlock(search);
            return 1;
        }
        text.Append(line, len + 1);  // before the split ends the key in place
        Split_Key(line, len, field);
        // classname pairs are judged, never stored as pairs, so they are
        // never printed and never found as a searched key.
        if (Is_Named(field.key, field.keylen, "classname")) {
            Split_Value(field);
            if (!relevant && ClassMatches(search, field.value, field.valuelen)) {
                relevant = 1;
                if (search.wild) search.classname.assign(field.value, field.valuelen);
            }
            continue;
        }
        for (std::size_t k = 0; k < search.keys.size(); ++k) {
            const std::string_view key = search.keys[k];
            // Most keys differ in length or at their first byte.
            if (key.size() != field.keylen || (!key.empty() && key[0] != field.key[0]) ||
                std::memcmp(key.data(), field.key, field.keylen) != 0)
                continue;
            if (search.carriedin[k] != block) {
                search.carriedin[k] = block;
                ++carried;
            }
            break;  // the keys sought differ from each other
        }
    }
    return 0;
}

long Search_Reader(Reader& reader, Search& search) {
    long printed = 0;
    ForEachBlock(reader, [&] { printed += Read_Entry(reader, search); });
    return printed;
}

}  // namespace kvhunt
