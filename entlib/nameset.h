// A set of distinct names that is filled in any order and read once in
// order: the values of a census.
//
// A census meets up to millions of values in no order and needs them sorted
// only when it writes its report. Keeping them in order as they arrive costs
// a search and an insert among the sorted ones for each; here a value costs
// one hash probe while reading, and each set is sorted once, when it is
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "namehash.h"

// Names stored once each, back to back with their terminating NULs, in
// chunks that never move. A name is known by a reference of 40 bits (chunk
// and offset), which stays valid as the arena grows, and the names can be
// walked in the order they were stored.
class NameArena {
public:
    NameArena() = default;
    NameArena(const NameArena&) = delete;
    NameArena& operator=(const NameArena&) = delete;

    // Copies `name` (which holds no NUL) and a NUL; the reference of the copy.
    std::uint64_t Store(std::string_view name);
    const char* Name(std::uint64_t ref) const {
        return chunks[ref >> OffsetBits].get() + (ref & ((std::uint64_t{1} << OffsetBits) - 1));
    }
    // Calls f(ref, name, length) for every name, in the order stored.
    template <class F>
    void Walk(F f) const {
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const char* base = chunks[c].get();
            for (std::size_t at = 0; at < used[c];) {
                const std::size_t len = std::char_traits<char>::length(base + at);
                f((std::uint64_t{c} << OffsetBits) | at, base + at, len);
                at += len + 1;
            }
        }
    }
    std::size_t Bytes() const { return bytes; }

private:
    // A chunk holds at most 1 MiB, so an offset fits in 20 bits; the first
    // chunks are small, since a census keeps many sets of a few values.
    static constexpr unsigned OffsetBits = 20;
    static constexpr std::size_t FirstChunk = 256;
    std::vector<std::unique_ptr<char[]>> chunks;
    std::vector<std::uint32_t> used;  // bytes in use in each chunk
    std::size_t room = 0;             // bytes of the last chunk
    std::size_t bytes = 0;            // bytes of all chunks
};

class NameSet {
public:
    // From this many names on, sorting deals them out by their first two bytes
    // and radix-sorts each run of at most RadixRun names by the rest.
    static constexpr std::size_t LargeSet = 1 << 12;
    static constexpr std::size_t RadixRun = 1 << 16;
    NameSet() = default;
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;

    // Find-or-insert: true when `name` was added, false when it was present.
    bool Add(std::string_view name) { return Add(name, HashOf(name)); }
    // The same in two steps, for a caller that has other work to do while
    // the table's memory is fetched: Prefetch(h) with h = HashOf(name), then
    // later Add(name, h). Most adds of a large set otherwise wait for memory.
    static std::uint64_t HashOf(std::string_view name) { return HashName(name); }
    void Prefetch(std::uint64_t hash) const {
        if (!cells.empty()) __builtin_prefetch(&cells[(hash & (cells.size() * 2 - 1)) >> 1]);
    }
    bool Add(std::string_view name, std::uint64_t hash);
    bool Contains(std::string_view name);
    std::size_t Size() const { return count; }
    // Slots looked at by every probe so far, the table's growth included.
    // A fault of the hash or of the table's size would make the set slow
    // but not wrong; this count lets a test see it.
    std::size_t Probes() const { return probes; }

    // Calls f(name) for every name in ascending byte order (bytes compared
    // as unsigned values, as strcmp does). The names are sorted by the first
    // call after an Add, and stay sorted until the next Add.
    template <class F>
    void ForEachSorted(F f) {
        Sort();
        constexpr std::size_t Ahead = 8;  // the names lie in the arena in arrival order
        for (std::size_t i = 0; i < count; ++i) {
            if (i + Ahead < count) __builtin_prefetch(arena.Name(cells[i + Ahead].w[1] & RefMask));
            f(arena.Name(cells[i].w[1] & RefMask));
        }
    }
    // Calls f(name) for every name, in the order they were added.
    template <class F>
    void ForEach(F f) const {
        arena.Walk([&](std::uint64_t, const char* name, std::size_t) { f(name); });
    }

private:
    // Two words. While the set is filled, each word is a slot of an open
    // addressing table: 0 for an empty slot, otherwise the top 24 bits of
    // the name's hash over its reference plus one. Once sorted, a cell is
    // one name: its first eight bytes as a big-endian number (so numbers
    // order as the bytes do), then its next three bytes over its reference.
    // Since at most half the slots are used, the sorted cells fit where the
    // table was.
    struct Cell {
        std::uint64_t w[2];
    };
    static constexpr unsigned RefBits = 40;
    static constexpr std::uint64_t RefMask = (std::uint64_t{1} << RefBits) - 1;

    std::uint64_t& Slot(std::size_t i) { return cells[i >> 1].w[i & 1]; }
    // The slot that holds `name`, or the empty slot where it belongs.
    std::uint64_t& Probe(std::string_view name, std::uint64_t hash);
    void Grow(std::size_t slots);
    void Sort();
    // Orders [first, last), whose prefixes agree in their first two bytes,
    // by their eleven-byte prefixes, through `scratch` of as many cells.
    static void RadixSort(Cell* first, Cell* last, Cell* scratch);

    NameArena arena;
    std::vector<Cell> cells;
    std::size_t count = 0;
    std::size_t probes = 0;
    bool sorted = false;  // cells hold the sorted names, not the table
};
