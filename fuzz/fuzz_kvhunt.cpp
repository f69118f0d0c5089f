// kvhunt's block handling over an arbitrary entity file: the search for one
// classname and a set of keys, the matching blocks printed.
//
// Input: a byte picking the classname sought, a byte choosing the keys a
// block must carry, then the file's bytes. A block is printed only after a
// line opened it, so no more blocks come out than lines that begin with '{'.
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "dictcheck.h"
#include "harness.h"
#include "kvhunt.h"

using namespace kvhunt;

namespace {

const char* const kClassnames[] = {"light", "info_player_start", "func_door", "worldspawn",
                                   "trigger_once", "monster_army", "", "light_fluoro"};
const char* const kKeys[] = {"spawnflags", "origin", "angle", "light",
                             "target",     "wait",   "",      "classname"};

// Lines that begin with '{', as the reader delivers the file.
long BraceLines(std::string_view raw) {
    raw = raw.substr(0, raw.find('\x1a'));
    long n = 0;
    bool linestart = true;
    for (char c : raw) {
        if (c == '\r') continue;
        if (linestart && c == '{') ++n;
        linestart = c == '\n';
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    Entity sought(kClassnames[in.Byte() & 7]);
    const std::uint8_t keys = in.Byte();
    for (unsigned i = 0; i < 8; ++i)
        if (keys & (1u << i)) sought.add(kKeys[i]);
    const std::string_view text = in.Rest();

    const std::string name = "a.ent";  // read from memory: no disk for each input
    const TextFiles files = {{name, std::string(text)}};

    fuzz::NullStream progress;
    std::ostringstream out;
    Reader reader(name.c_str(), progress, files);
    Search search(&sought, name, out);
    const long printed = Search_Reader(reader, search);
    sought.Write(out);

    fuzz::Check(printed >= 0 && printed <= BraceLines(text), "kvhunt: more blocks than braces");
    fuzz::Check((printed > 0) == (search.entityfound == 1), "kvhunt: header line without a block");
    fuzz::CheckDict(sought.keys);
    return 0;
}
