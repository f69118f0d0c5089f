// kvcensus: for each classname, every distinct value that each chosen key
// takes, read from the entity blocks of a set of .ent files.
//
// The census tree has three levels: the classnames, a sorted dictionary
// (EntDict of Entity); under each the keys recorded for it, another (Keys of
// Key); under each key its distinct values (Values, a set sorted once, when
// it is written).
// The tree owns all its elements and only grows; the report comes out in
// ascending byte order at every level.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytestore.h"
#include "dict2.h"
#include "entlib.h"
#include "lists.h"
#include "nameset.h"
#include "reader.h"

// Each reading program has classes of the same names; each keeps its own
// apart.
namespace kvcensus {

// The distinct values of one key under one classname. They are collected
// in no order and sorted once, when the report is written.
class Values {
public:
    // Inserts `word` unless that value is present.
    void add(const char* word) { names.Add(word); }
    // Each value, in order, after one blank; nothing after the last.
    void Write(std::ostream& out);
    // The eight bit columns of a spawnflags line, bit 0 first: "x " where
    // some value sets the bit, "0 " where none does. Values that do not
    // read as numbers set nothing.
    void Write_Cracked(std::ostream& out) const;

    NameSet names;
};

class Key : public NumItem {
public:
    Values values;

    explicit Key(const char* word) : NumItem(word) {}
    void add(const char* val) { values.add(val); }
    // The key, one blank, then its values (as a bit map for "spawnflags"),
    // without the indent and the line end.
    void Write(std::ostream& out);
};

class Keys : public HashedDict<Key> {
public:
    // Find-or-insert; a key found again is ticked.
    Key* add(const char* word) { return add(word, std::strlen(word)); }
    // The same for `word` of `len` characters and a NUL.
    Key* add(const char* word, std::size_t len);
    // The same for the key that stands `at`-th among the fields its block
    // records: blocks of one classname mostly carry the same keys in the
    // same order.
    Key* add(std::size_t at, const char* word, std::size_t len);
    // Every key line of one classname, then a flush.
    void Write(std::ostream& out);
};

class Keys_iter : public Dict_iter<Key> {
public:
    explicit Keys_iter(Keys& k) : Dict_iter<Key>(k) {}
};

class Entity : public NumItem {
public:
    Keys keys;

    explicit Entity(const char* classname) : NumItem(classname) {}
    Key* add(const char* key) { return keys.add(key); }
    Key* add(const char* key, std::size_t len) { return keys.add(key, len); }
    Key* add(std::size_t at, const char* key, std::size_t len) { return keys.add(at, key, len); }
    // The classname line, then its key lines.
    void Write(std::ostream& out);
};

// Values on their way into their sets. A large set's table lies far beyond
// the cache, so each value's slot is fetched while the next few values are
// read, and the value goes in when it is the oldest waiting.
class PendingValues {
public:
    PendingValues() = default;
    PendingValues(const PendingValues&) = delete;
    PendingValues& operator=(const PendingValues&) = delete;

    void Add(Values& values, std::string_view word);
    // Puts every waiting value into its set.
    void Flush();

private:
    static constexpr std::size_t Depth = 16;
    struct Waiting {
        Values* values;
        std::uint64_t hash;
        std::size_t len;
        char text[128];  // a field of Get_Field fits; a longer value does not wait
    };
    Waiting ring[Depth];
    std::size_t added = 0;  // values added since the last flush
};

class EntDict : public HashedDict<Entity> {
public:
    // Values recorded by Read_Entry; in their sets once Read_Blocks or
    // Write has flushed them.
    PendingValues pending;

    // Find-or-insert; a classname found again is ticked.
    Entity* add(const char* word) { return add(word, std::strlen(word)); }
    // The same for `word` of `len` characters and a NUL.
    Entity* add(const char* word, std::size_t len);
    // The whole report; nothing at all for an empty census.
    void Write(std::ostream& out);
};

class EntDict_iter : public Dict_iter<Entity> {
public:
    explicit EntDict_iter(EntDict& d) : Dict_iter<Entity>(d) {}
};

// The working storage of block reading. A block may hold any number of
// fields, each as Split_Field delivers it (up to 127 characters), and lines
// of any length (the reader holds them). The storage is kept from block to
// block, so reading allocates only when a block is larger than every one
// before it.
struct Block {
    Field field;  // the fields of the current line
    // The recorded fields, each as its length in one byte, its text and a
    // NUL: key, value, key, ...
    ByteStore entity;
};

// The key names whose fields are recorded. An empty list records every key
// except the empty key (the key of a line without quotes); `classname` is
// never recorded, since its line names the block instead.
using Targets = std::vector<std::string>;

// Called just after a line that begins with '{': reads the block's lines up
// to the line that begins with '}' and records its chosen fields into
// `entdict` under the block's (last) classname (its values wait in
// `entdict.pending` until a flush). A block without a classname
// line, or one that the input ends inside, records nothing. A blank
// spawnflags (low 8 bits clear) is never recorded; any other is recorded as
// the decimal text of its low 8 bits.
void Read_Entry(Reader& reader, const Targets& target, EntDict& entdict, Block& block);

// Every block of the reader's input; lines outside blocks are passed over.
void Read_Blocks(Reader& reader, const Targets& target, EntDict& entdict);

}  // namespace kvcensus

// The whole command: arguments, the file loop over the pattern, the report
// on standard output. Returns the exit status: 0 after the report; 1 after
// a usage error, when no file matches, when a map or archive cannot be
// read (after the report), or when standard output fails.
int KvcensusMain(int argc, char** argv);
