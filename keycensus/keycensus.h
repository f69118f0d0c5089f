// keycensus: for each classname, the number of its entities, the keys that
// all of them carry and the keys that only some carry, read from the entity
// blocks of a set of .ent files.
//
// The census tree has two levels, each a sorted dictionary: the classnames
// (EntDict of Entity, counting the entities) and under each the keys
// recorded for it (Keys of Key, counting the fields). The tree owns all its
// elements and only grows; the report comes out in ascending byte order.
#pragma once

#include <cstring>
#include <ostream>
#include <string>

#include "bytestore.h"
#include "dict2.h"
#include "entlib.h"
#include "lists.h"
#include "reader.h"

// Each reading program has classes of the same names; each keeps its own
// apart.
namespace keycensus {

class Key : public NumItem {
public:
    explicit Key(const char* word) : NumItem(word) {}
    // The key text alone.
    void Write(std::ostream& out);
};

class Keys : public HashedDict<Key> {
public:
    // Find-or-insert; a key found again is ticked.
    void add(const char* word) { add(word, std::strlen(word)); }
    // The same for `word` of `len` characters and a NUL.
    void add(const char* word, std::size_t len);
    // The same for the key that stands `at`-th in its block.
    void add(std::size_t at, const char* word, std::size_t len);
    // The key lines of a classname of `num` entities: first every key that
    // occurs `num` times, then every key that occurs fewer times with its
    // count; a key counted more often than `num` is in neither. Then a flush.
    void Write(std::ostream& out, long num);
};

class Keys_iter : public Dict_iter<Key> {
public:
    explicit Keys_iter(Keys& k) : Dict_iter<Key>(k) {}
};

class Entity : public NumItem {
public:
    Keys keys;

    explicit Entity(const char* classname) : NumItem(classname) {}
    void add(const char* key) { keys.add(key); }
    void add(const char* key, std::size_t len) { keys.add(key, len); }
    // add(key, len) for the key that stands `at`-th among the keys a block
    // of this classname records: blocks of one classname mostly carry the
    // same keys in the same order.
    void add(std::size_t at, const char* key, std::size_t len) { keys.add(at, key, len); }
    // "<classname>: <count>", then its key lines.
    void Write(std::ostream& out);
};

class EntDict : public HashedDict<Entity> {
public:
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
    // The recorded keys, each as its length in one byte (at most 127), its
    // text and a NUL (Get_Field never delivers a NUL inside a field).
    ByteStore entity;
};

// The classname filter: with `targetted` 1, only the entities whose
// classname equals `targname` exactly are counted.
struct ClassFilter {
    int targetted = 0;
    std::string targname;
};

// Called just after a line that begins with '{'. The block's classname line
// counts the entity at once (unless the filter refuses it: then the rest of
// the block is left to the caller, which passes over it); the block's other
// keys are counted under that classname when its '}' line is read. A block
// without a classname line, or one that the input ends inside, counts no
// key. A blank spawnflags (low 8 bits clear) is not a key.
void Read_Entry(Reader& reader, const ClassFilter& filter, EntDict& entdict, Block& block);

// Every block of the reader's input; lines outside blocks are passed over.
void Read_Blocks(Reader& reader, const ClassFilter& filter, EntDict& entdict);

}  // namespace keycensus

// The whole command: arguments, the file loop over the pattern, the report
// on standard output. Returns the exit status: 0 after the report; 1 after
// a usage error, when no file matches, when a map or archive cannot be
// read (after the report), or when standard output fails.
int KeycensusMain(int argc, char** argv);
