// The search: every entity block of one classname that carries all of a
// list of keys, printed with all its fields but classname as soon as its
// closing line has been read. Only one block is held at a time.
//
// The routines live apart from main so that tests and fuzzers drive them.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytestore.h"
#include "lists.h"
#include "reader.h"
#include "word.h"

// Each reading program has classes of the same names; each keeps its own
// apart.
namespace kvhunt {

// The key names searched for, sorted and without repeats.
class KeyDict : public Words {
public:
    KeyDict() = default;

    // One line per key, in list order, with five blanks before it; then
    // flushes `out`.
    void Write(std::ostream& out) const;
};

// The search: `name` is the classname sought, `keys` the keys that a block
// must carry. Names and keys are compared exactly and case-sensitively; in
// the classname, '*' stands for any run of characters and '?' for one.
class Entity : public Item {
public:
    KeyDict keys;

    explicit Entity(const char* classname) : Item(classname) {}

    void add(const char* key) { keys.add(key); }
    // The classname, ":", then the keys as KeyDict::Write puts them.
    void Write(std::ostream& out) const;
};

// Walks the keys of an entity in sorted order through an iterator of its own
// on the heap, which goes with it.
class EntKey_iter {
public:
    Words_iter* iter;

    explicit EntKey_iter(Entity* entity) : iter(new Words_iter(entity->keys)) {}
    ~EntKey_iter() { delete iter; }
    EntKey_iter(const EntKey_iter&) = delete;
    EntKey_iter& operator=(const EntKey_iter&) = delete;

    Word* current() const { return iter->current(); }
    Word* next() { return iter->next(); }
};

// One file's turn of the search.
struct Search {
    Entity* theentity;     // what is sought
    std::string filename;  // the name the file's header line shows
    std::ostream* out;     // receives the header line and the matching blocks
    int entityfound = 0;   // 1 once the file's header line has been written
    // Whether the classname sought holds '*' or '?'; then the classname that
    // matched is kept, to be shown first.
    bool wild;
    std::size_t namelen;  // of the classname sought
    std::string classname;

    // The keys sought, as the entity holds them when the search is made, and
    // for each the number of the last block that carried it.
    std::vector<std::string_view> keys;
    std::vector<unsigned long> carriedin;
    unsigned long blocks = 0;  // blocks begun

    // The lines of the block being read, each followed by its NUL, as they
    // came before the key was split from them: only a block that is printed
    // is split whole. The storage is kept from block to block so that it is
    // reused rather than made anew for every block.
    ByteStore text;
    // A printed block is put together here and written in one piece: a
    // stream's every << costs more than copying the bytes it writes.
    std::string outbuf;

    Search(Entity* sought, const std::string& name, std::ostream& output);
};

// Writes `"<chspawn>" = ` and the eight low bits of its value, each 0 or the
// value of its bit, lowest first, then a line feed.
void write_spawnflags(std::ostream& out, const char* chspawn);
// The same appended to `dest`.
void append_spawnflags(std::string& dest, const char* chspawn);

// Called just after a line that begins with '{': reads the block's lines up
// to and including the one that begins with '}', and prints the block if it
// matches: then 1, otherwise 0. A block cut off by the end of the input is
// dropped unprinted. Lines are taken whole, and a block may hold any number
// of pairs.
int Read_Entry(Reader& reader, Search& search);

// Reads every line of `reader` and handles each block that a '{' line opens;
// other lines are ignored. Returns the number of blocks printed.
long Search_Reader(Reader& reader, Search& search);

}  // namespace kvhunt

// The whole command: arguments, the search header, then every file that the
// pattern matches. Results go to standard output, progress and usage to
// standard error. Returns the exit status: 0 after the walk; 1 after a
// usage error, when no file matches, when a map or archive cannot be read
// (after the walk), or when standard output fails.
int KvhuntMain(int argc, char** argv);
