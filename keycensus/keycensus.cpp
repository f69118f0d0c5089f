/*
 * Builds and prints the keycensus tree and fills it from entity blocks. Read_Blocks hands each '{'
 * block to Read_Entry, which counts the classname as soon as its line is read but holds the other
 * keys in the Block's byte store until the '}' line, then adds them under that classname by their
 * position in the block. Write walks the classnames in dictionary order, each listing its keys
 * counted as often as the classname, then those counted less often, with their counts.
 */
#include "keycensus.h"

#include <cstring>
#include <iostream>

#include "entlib.h"

namespace keycensus {

// ---- The census tree ------------------------------------------------------

void Key::Write(std::ostream& out) { out << Name(); }

void Keys::add(const char* word, std::size_t len) {
    bool made;
    Key* k = FindOrAdd(word, len, &made);
    // A newly made key keeps the count it was made with; only a key found again is ticked.
    if (!made) k->Tick();
}

void Keys::add(std::size_t at, const char* word, std::size_t len) {
    bool made;
    Key* k = FindOrAddAt(at, word, len, &made);
    if (!made) k->Tick();
}

void Keys::Write(std::ostream& out, long num) {
    Keys_iter it(*this);
    for (Key* k = it.first(); k; k = it.next()) {
        // Both passes walk the same keys. With num 3 and key counts 3, 2 and 4, the first key gets
        // a plain line, the second "(key) 2", and the third no line at all.
        if (k->Number() != num) continue;
        out << "     ";
        k->Write(out);
        out << '\n';
    }
    for (Key* k = it.first(); k; k = it.next()) {
        if (k->Number() >= num) continue;
        out << "     (";
        k->Write(out);
        out << ") " << k->Number() << '\n';
    }
    out.flush();
}

void Entity::Write(std::ostream& out) {
    out << Name() << ": " << Number() << '\n';
    keys.Write(out, Number());
}

Entity* EntDict::add(const char* word, std::size_t len) {
    bool made;
    Entity* e = FindOrAdd(word, len, &made);
    if (!made) e->Tick();
    return e;
}

void EntDict::Write(std::ostream& out) {
    EntDict_iter it(*this);
    for (Entity* e = it.first(); e; e = it.next()) e->Write(out);
    out.flush();
}

// ---- Reading the blocks ---------------------------------------------------

void Read_Entry(Reader& reader, const ClassFilter& filter, EntDict& entdict, Block& block) {
    std::size_t f = 0;  // keys recorded so far
    block.entity.Clear();
    Entity* curr_ent = nullptr;  // a block's classname is its own, never one left from before
    char* line;
    std::size_t len;
    Field& field = block.field;
    while (reader.Get(line, len)) {
        if (line[0] == '}') {
            // Without a classname there is no entity to count under, so the stored keys are
            // dropped.
            if (!curr_ent) return;
            const char* p = block.entity.begin();
            for (std::size_t i = 0; i < f; ++i) {
                // Each record is a length byte, the key and its NUL, hence the skip of keylen + 1:
                // "origin" takes 1 + 6 + 1 = 8 bytes.
                const std::size_t keylen = static_cast<unsigned char>(*p++);
                curr_ent->add(i, p, keylen);
                p += keylen + 1;
            }
            return;
        }
        // Values are read only where they decide something: the classname
        // and whether a spawnflags is blank.
        Split_Key(line, len, field);
        if (Is_Named(field.key, field.keylen, "classname")) {
            Split_Value(field);
            if (filter.targetted && filter.targname != field.value) return;
            curr_ent = entdict.add(field.value, field.valuelen);
            continue;
        }
        if (Is_Named(field.key, field.keylen, "spawnflags")) {
            Split_Value(field);
            if (shave_spawnflags(field.value) == 0) continue;
        }
        block.entity.Push(static_cast<char>(field.keylen));
        block.entity.Append(field.key, field.keylen + 1);
        ++f;
    }
    // The input ended inside the block: its classname stays counted, its keys do not.
}

void Read_Blocks(Reader& reader, const ClassFilter& filter, EntDict& entdict) {
    Block block;
    ForEachBlock(reader, [&] { Read_Entry(reader, filter, entdict, block); });
}

}  // namespace keycensus
