// kvcensus's block handling over arbitrary entity files: the blocks of two
// files recorded into one census, then the report written.
//
// Input: a byte choosing the keys asked for (none chosen: every key), a
// byte placing the cut between the two files, the parameters of many
// values made in bulk (fuzz::ManyNames; the second file then ends with a
// block for each, under a key asked for, so that one value set grows past
// NameSet::LargeSet and is sorted by its radix path), then the files'
// bytes. The
// census must come out as its header promises: only the keys asked for,
// never classname, spawnflags only as the decimal text of nonzero low 8
// bits, and every dictionary sorted and whole.
#include <cstring>
#include <string>
#include <string_view>

#include "dictcheck.h"
#include "harness.h"
#include "kvcensus.h"

using namespace kvcensus;

namespace {

// Keys that the seed files carry, and the empty key of a line without quotes.
const char* const kKeys[] = {"spawnflags", "origin", "angle", "light",
                             "target",     "wait",   "",      "classname"};

bool Asked(const Targets& target, const char* key) {
    if (target.empty()) return key[0] != '\0';
    for (const std::string& t : target)
        if (t == key) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t pick = in.Byte();
    const std::size_t cut = in.Byte();
    Targets target;
    for (unsigned i = 0; i < 8; ++i)
        if (pick & (1u << i)) target.emplace_back(kKeys[i]);
    const fuzz::ManyNames many(in);
    const std::string_view text = in.Rest();
    const std::size_t at = text.size() * cut / 256;
    std::string second(text.substr(at));
    if (many.Count()) {
        std::string key = "origin";  // a key whose values are kept as they are
        for (const std::string& t : target)
            if (!t.empty() && t != "classname" && t != "spawnflags") key = t;
        for (std::size_t i = 0; i < many.Count(); ++i)
            second += "{\n\"classname\" \"light\"\n\"" + key + "\" \"" + many.Name(i) + "\"\n}\n";
    }

    // Two files read from memory: no disk for each input.
    const std::string names[] = {"a.ent", "b.ent"};
    const TextFiles files = {{names[0], std::string(text.substr(0, at))}, {names[1], second}};

    fuzz::NullStream out;
    EntDict entdict;
    for (const std::string& name : names) {
        Reader reader(name.c_str(), out, files);
        Read_Blocks(reader, target, entdict);
    }
    entdict.Write(out);

    fuzz::CheckDict(entdict, [&](Entity& entity) {
        fuzz::CheckDict(entity.keys, [&](Key& key) {
            fuzz::Check(std::strcmp(key.Name(), "classname") != 0, "kvcensus: classname recorded");
            fuzz::Check(Asked(target, key.Name()), "kvcensus: a key not asked for recorded");
            const bool flags = std::strcmp(key.Name(), "spawnflags") == 0;
            fuzz::CheckNames(key.values.names, [&](const char* value) {
                if (!flags) return;
                const std::string v = value;
                bool lowbits = false;
                for (int n = 1; n <= 255 && !lowbits; ++n) lowbits = v == std::to_string(n);
                fuzz::Check(lowbits, "kvcensus: a spawnflags value that is not its low 8 bits");
            });
        });
    });
    return 0;
}
