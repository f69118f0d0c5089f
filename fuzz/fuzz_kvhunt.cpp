// kvhunt's block handling over an arbitrary entity file: the search for one
// classname (or a pattern with '*' and '?') and a set of keys, the matching
// blocks printed.
//
// Input: a byte picking the classname sought, a byte choosing the keys a
// block must carry, then the file's bytes. The whole output is held against
// a model of the documented rules, written plainly: the file as DOS text,
// a line ending at its first NUL, blocks from a '{' line to a '}' line
// (one that the file ends inside is dropped), each line split by the
// design's Get_Field, a block printed when one of its classname lines
// matches and it carries every key sought, its pairs in order without the
// classname lines, spawnflags with their bits, and for a pattern the
// classname that matched first.
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dictcheck.h"
#include "entlib.h"
#include "harness.h"
#include "kvhunt.h"

using namespace kvhunt;

namespace {

const char* const kClassnames[] = {
    "light",  "info_player_start", "func_door", "worldspawn", "trigger_once", "monster_army", "",
    "light_fluoro",
    // Patterns: the wildcard matcher's cases.
    "light*", "*", "monster_?rmy", "*_*", "?", "*light*?", "info_*_start", "**a*"};
const char* const kKeys[] = {"spawnflags", "origin", "angle", "light",
                             "target",     "wait",   "",      "classname"};

// The wildcards as documented: '*' any run of characters, '?' one.
bool Matches(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*')
        return Matches(pattern.substr(1), name) || (!name.empty() && Matches(pattern, name.substr(1)));
    if (name.empty() || (pattern[0] != '?' && pattern[0] != name[0])) return false;
    return Matches(pattern.substr(1), name.substr(1));
}

// The lines of the file as the reader delivers them whole.
std::vector<std::string> Lines(std::string_view raw) {
    std::string text(raw.substr(0, raw.find('\x1a')));
    std::erase(text, '\r');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    for (std::string& l : lines) l = l.c_str();  // a line ends at its first NUL
    return lines;
}

struct Pair {
    std::string key, value;
};

Pair Split(const std::string& line) {
    char key[128], value[128];
    Get_Field(line.c_str(), key, value);
    return {key, value};
}

// What the search prints for `name`, a file of `raw` bytes: the blocks that
// match, under the file's header line.
std::string Model(std::string_view raw, const std::string& name, const std::string& sought,
                  const std::set<std::string>& keys) {
    const bool wild = sought.find_first_of("*?") != std::string::npos;
    const std::vector<std::string> lines = Lines(raw);
    std::string out;
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i++][0] != '{') continue;
        std::vector<Pair> pairs;
        std::string matched;
        bool relevant = false, closed = false;
        while (i < lines.size()) {
            const std::string& line = lines[i++];
            if (line[0] == '}') {
                closed = true;
                break;
            }
            Pair p = Split(line);
            if (p.key != "classname") {
                pairs.push_back(p);
            } else if (!relevant && Matches(sought, p.value)) {
                relevant = true;
                matched = p.value;
            }
        }
        if (!closed || !relevant) continue;
        bool carries = true;
        for (const std::string& k : keys) {
            bool found = false;
            for (const Pair& p : pairs) found = found || p.key == k;
            carries = carries && found;
        }
        if (!carries) continue;
        if (out.empty()) out = ">> " + name + "<<\n";
        out += " ***** \n";
        if (wild) out += "   \"classname\" \"" + matched + "\"\n";
        for (const Pair& p : pairs) {
            if (p.key != "spawnflags") {
                out += "   \"" + p.key + "\" \"" + p.value + "\"\n";
                continue;
            }
            const int flags = shave_spawnflags(p.value.c_str());
            out += "  \"spawnflags\" \"" + p.value + "\" =";
            for (int bit = 1; bit <= 128; bit <<= 1) out += " " + std::to_string(flags & bit);
            out += "\n";
        }
    }
    return out;
}

// Lines that begin with '{', as the reader delivers the file.
long BraceLines(std::string_view raw) {
    long n = 0;
    for (const std::string& l : Lines(raw)) n += l[0] == '{';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const char* const classname = kClassnames[in.Byte() & 15];
    Entity sought(classname);
    std::set<std::string> keys;
    const std::uint8_t pick = in.Byte();
    for (unsigned i = 0; i < 8; ++i)
        if (pick & (1u << i)) {
            sought.add(kKeys[i]);
            keys.insert(kKeys[i]);
        }
    const std::string_view text = in.Rest();

    const std::string name = "a.ent";  // read from memory: no disk for each input
    const TextFiles files = {{name, std::string(text)}};

    fuzz::NullStream progress;
    std::ostringstream out;
    Reader reader(name.c_str(), progress, files);
    Search search(&sought, name, out);
    const long printed = Search_Reader(reader, search);

    fuzz::Check(printed >= 0 && printed <= BraceLines(text), "kvhunt: more blocks than braces");
    fuzz::Check((printed > 0) == (search.entityfound == 1), "kvhunt: header line without a block");
    fuzz::Check(out.str() == Model(text, name, classname, keys),
                "kvhunt: the blocks printed differ from the model");
    // The search header: the classname, then the keys in byte order.
    std::ostringstream header;
    sought.Write(header);
    std::string want = std::string(classname) + ":\n";
    for (const std::string& k : keys) want += "     " + k + "\n";
    fuzz::Check(header.str() == want, "kvhunt: the search header");
    fuzz::CheckDict(sought.keys);
    return 0;
}
