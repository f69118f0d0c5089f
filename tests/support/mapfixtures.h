// Maps of every form pakbsp reads, built here byte by byte, and archives
// with names of any kind: the fixtures of the pakbsp tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pakfix {

struct Form {
    const char* what;   // for traces
    std::string head;   // magic and version
    unsigned lumps;     // entries of the lump directory
    const char* name;   // as `lumps` prints it
};

// BSP 29, BSP 30, BSP2, 2PSB, IBSP 38, IBSP 46.
const std::vector<Form>& Forms();

// A map of `form` whose lump 0 is `entities` and a NUL, and whose lump i
// (i > 0) is Lump(i). The lumps are laid out 4-byte aligned behind the
// directory in the order 1 .. n/2, 0, n/2+1 .. n-1, so that the entities
// have lumps both before and behind them.
std::string Map(const Form& form, std::string_view entities);
// The bytes of lump i > 0 of every fixture map: i*3+1 bytes, none of them 0.
std::string Lump(unsigned i);

// A lump of a map: its bytes, taken through its directory entry.
struct LumpEntry {
    std::uint32_t offset, size;
};
std::vector<LumpEntry> Directory(const Form& form, std::string_view map);
std::string LumpBytes(const Form& form, std::string_view map, unsigned i);

// The entries of a PACK as stored: name (up to its NUL) and data.
struct Stored {
    std::string name, data;
    bool operator==(const Stored&) const = default;
};
std::vector<Stored> Entries(std::string_view pak);

}  // namespace pakfix
