#include "kvcensus.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "entlib.h"

namespace kvcensus {

// ---- The census tree ------------------------------------------------------

void Values::Write(std::ostream& out) {
    // A key may have a million values: they go out in large pieces.
    std::string line;
    names.ForEachSorted([&](const char* v) {
        line += ' ';
        line += v;
        if (line.size() >= 1 << 16) {
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            line.clear();
        }
    });
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void Values::Write_Cracked(std::ostream& out) const {
    unsigned long flags = 0;
    names.ForEach([&](const char* v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v) flags |= static_cast<unsigned long>(n) & 0xFFu;
    });
    for (int bit = 0; bit < 8; ++bit) out << (((flags >> bit) & 1u) ? "x " : "0 ");
}

void Key::Write(std::ostream& out) {
    out << Name() << ' ';
    if (std::strcmp(Name(), "spawnflags") == 0)
        values.Write_Cracked(out);
    else
        values.Write(out);
}

Key* Keys::add(const char* word, std::size_t len) {
    bool made;
    Key* k = FindOrAdd(word, len, &made);
    if (!made) k->Tick();
    return k;
}

Key* Keys::add(std::size_t at, const char* word, std::size_t len) {
    bool made;
    Key* k = FindOrAddAt(at, word, len, &made);
    if (!made) k->Tick();
    return k;
}

void Keys::Write(std::ostream& out) {
    Keys_iter it(*this);
    for (Key* k = it.first(); k; k = it.next()) {
        out << "     ";
        k->Write(out);
        out << '\n';
    }
    out.flush();
}

void Entity::Write(std::ostream& out) {
    out << Name() << '\n';
    keys.Write(out);
}

Entity* EntDict::add(const char* word, std::size_t len) {
    bool made;
    Entity* e = FindOrAdd(word, len, &made);
    if (!made) e->Tick();
    return e;
}

void PendingValues::Add(Values& values, std::string_view word) {
    const std::size_t len = word.size();
    if (len >= sizeof ring[0].text) {
        values.names.Add(word);
        return;
    }
    Waiting& w = ring[added++ % Depth];
    if (added > Depth) w.values->names.Add({w.text, w.len}, w.hash);
    w.values = &values;
    w.hash = NameSet::HashOf(word);
    w.len = len;
    std::memcpy(w.text, word.data(), len);
    values.names.Prefetch(w.hash);
}

void PendingValues::Flush() {
    for (std::size_t i = added > Depth ? added - Depth : 0; i < added; ++i) {
        Waiting& w = ring[i % Depth];
        w.values->names.Add({w.text, w.len}, w.hash);
    }
    added = 0;
}

void EntDict::Write(std::ostream& out) {
    pending.Flush();
    EntDict_iter it(*this);
    for (Entity* e = it.first(); e; e = it.next()) e->Write(out);
    out.flush();
}

// ---- Reading the blocks ---------------------------------------------------

namespace {

bool Wanted(const Targets& target, const char* key, std::size_t len) {
    if (target.empty()) return len != 0;
    // Every field of every block asks; most keys differ in length or at
    // their first byte.
    for (const std::string& name : target)
        if (name.size() == len && name[0] == key[0] && std::memcmp(name.data(), key, len) == 0) return true;
    return false;
}

// The decimal text of 0 to 255, as printf's "%d" writes it; its length.
std::size_t WriteDecimal(int n, char* dest) {
    char digits[3];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    const std::size_t len = k;
    while (k > 0) *dest++ = digits[--k];
    *dest = '\0';
    return len;
}

}  // namespace

void Read_Entry(Reader& reader, const Targets& target, EntDict& entdict, Block& block) {
    std::size_t f = 0;  // fields recorded so far
    block.entity.Clear();
    char entname[128];
    std::size_t entlen = 0;
    bool named = false;  // a block's classname is its own, never one left from before
    char* line;
    std::size_t len;
    Field& field = block.field;
    while (reader.Get(line, len)) {
        if (line[0] == '}') {
            if (!named) return;
            if (f == 0) return;
            Entity* entity = entdict.add(entname, entlen);
            const char* p = block.entity.begin();
            for (std::size_t i = 0; i < f; ++i) {
                const std::size_t keylen = static_cast<unsigned char>(*p++);
                const char* key = p;
                p += keylen + 1;
                const std::size_t valuelen = static_cast<unsigned char>(*p++);
                entdict.pending.Add(entity->add(i, key, keylen)->values, {p, valuelen});
                p += valuelen + 1;
            }
            return;
        }
        Split_Key(line, len, field);
        const bool classname = Is_Named(field.key, field.keylen, "classname");
        // The value of a key not asked for is never looked at.
        if (!classname && !Wanted(target, field.key, field.keylen)) continue;
        Split_Value(field);
        if (classname) {
            std::memcpy(entname, field.value, field.valuelen + 1);
            entlen = field.valuelen;
            named = true;
            continue;
        }
        const bool flags = Is_Named(field.key, field.keylen, "spawnflags");
        const int low8 = flags ? shave_spawnflags(field.value) : 0;
        if (flags && low8 == 0) continue;  // blank: never recorded
        // Each field keeps its length (at most 127) in the byte before it.
        block.entity.Push(static_cast<char>(field.keylen));
        block.entity.Append(field.key, field.keylen + 1);
        if (flags) {
            // Only the low 8 bits are flags an editor sets; the bit map reads them back.
            char low[4];
            const std::size_t n = WriteDecimal(low8, low);
            block.entity.Push(static_cast<char>(n));
            block.entity.Append(low, n + 1);
        } else {
            block.entity.Push(static_cast<char>(field.valuelen));
            block.entity.Append(field.value, field.valuelen + 1);
        }
        ++f;
    }
    // The input ended inside the block: nothing of it is recorded.
}

void Read_Blocks(Reader& reader, const Targets& target, EntDict& entdict) {
    Block block;
    ForEachBlock(reader, [&] { Read_Entry(reader, target, entdict, block); });
    entdict.pending.Flush();
}

}  // namespace kvcensus
