// keycensus's block handling over arbitrary entity files: the blocks of two
// files counted into one census, then the report written.
//
// Input: a byte choosing the classname filter (bit 7 on: filter on the
// classname its low bits pick), a byte placing the cut between the two
// files, the parameters of many names made in bulk (fuzz::ManyNames; the
// second file then ends with a block for each, the names as classnames, or
// with bit 6 of the first byte as the keys of the classname its low bits
// pick, so that a dictionary's index splits into many blocks), then the
// files' bytes. The census must keep to its filter, never count classname
// as a key, and keep every dictionary sorted and whole.
#include <cstring>
#include <string>
#include <string_view>

#include "dictcheck.h"
#include "harness.h"
#include "keycensus.h"

using namespace keycensus;

namespace {

// Classnames that the seed files carry, and the empty classname.
const char* const kClassnames[] = {"light", "info_player_start", "func_door", "worldspawn",
                                   "trigger_once", "monster_army", "", "light_fluoro"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t pick = in.Byte();
    const std::size_t cut = in.Byte();
    ClassFilter filter;
    if (pick & 0x80) {
        filter.targetted = 1;
        filter.targname = kClassnames[pick & 7];
    }
    const fuzz::ManyNames many(in);
    const std::string_view text = in.Rest();
    const std::size_t at = text.size() * cut / 256;
    std::string second(text.substr(at));
    const std::string classname = kClassnames[pick & 7];
    for (std::size_t i = 0; i < many.Count(); ++i) {
        const bool askeys = pick & 0x40;
        second += "{\n\"classname\" \"" + (askeys ? classname : many.Name(i)) + "\"\n\"" +
                  (askeys ? many.Name(i) : std::string("origin")) + "\" \"0 0 0\"\n}\n";
    }

    // Two files read from memory: no disk for each input.
    const std::string names[] = {"a.ent", "b.ent"};
    const TextFiles files = {{names[0], std::string(text.substr(0, at))}, {names[1], second}};

    fuzz::NullStream out;
    EntDict entdict;
    for (const std::string& name : names) {
        Reader reader(name.c_str(), out, files);
        Read_Blocks(reader, filter, entdict);
    }
    entdict.Write(out);

    fuzz::CheckDict(entdict, [&](Entity& entity) {
        fuzz::Check(!filter.targetted || filter.targname == entity.Name(),
                    "keycensus: a classname the filter refuses counted");
        fuzz::Check(entity.Number() >= 1, "keycensus: an entity count below 1");
        fuzz::CheckDict(entity.keys, [&](Key& key) {
            fuzz::Check(std::strcmp(key.Name(), "classname") != 0, "keycensus: classname counted");
            fuzz::Check(key.Number() >= 1, "keycensus: a key count below 1");
        });
    });
    return 0;
}
