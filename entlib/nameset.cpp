#include "nameset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// The first eight bytes of a name, zero-padded, as a big-endian number.
std::uint64_t Prefix(const char* name, std::size_t len) {
    if (len >= 8) {  // most values: one load
        std::uint64_t w;
        std::memcpy(&w, name, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
    }
    std::uint64_t v = 0;
    const std::size_t n = std::min<std::size_t>(len, 8);
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * i);
    return v;
}

// Bytes 8 to 10 of a name, zero-padded, in the top 24 bits (byte 8 the
// highest), where a sorted cell has room above its reference.
std::uint64_t Extra(const char* name, std::size_t len) {
    std::uint64_t v = 0;
    for (std::size_t i = 8; i < 11 && i < len; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (56 - 8 * (i - 8));
    return v;
}

}  // namespace

// ---- NameArena -------------------------------------------------------------

std::uint64_t NameArena::Store(std::string_view name) {
    const std::size_t need = name.size() + 1;
    if (chunks.empty() || room - used.back() < need) {
        // Each chunk doubles the last, up to the largest an offset reaches;
        // a name longer than that has a chunk of its own.
        std::size_t size = chunks.empty() ? FirstChunk : std::min(room * 2, std::size_t{1} << OffsetBits);
        size = std::max(size, need);
        chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        used.push_back(0);
        room = size;
        bytes += size;
    }
    char* at = chunks.back().get() + used.back();
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    const std::uint64_t ref = (std::uint64_t{chunks.size() - 1} << OffsetBits) | used.back();
    used.back() += static_cast<std::uint32_t>(need);
    return ref;
}

// ---- NameSet ---------------------------------------------------------------

std::uint64_t& NameSet::Probe(std::string_view name, std::uint64_t hash) {
    const std::size_t mask = cells.size() * 2 - 1;
    const std::uint64_t tag = hash >> RefBits;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        ++probes;
        std::uint64_t& slot = Slot(i);
        if (slot == 0) return slot;
        if ((slot >> RefBits) != tag) continue;
        // The stored name's length is not kept, and a shorter one may end
        // its arena chunk: it is compared up to its NUL and never past it.
        const char* s = arena.Name((slot & RefMask) - 1);
        if (std::strncmp(s, name.data(), name.size()) == 0 && s[name.size()] == '\0') return slot;
    }
}

void NameSet::Grow(std::size_t slots) {
    // The old table goes first: the names are rehashed from the arena, and
    // the two tables together would be the census's peak of memory.
    std::vector<Cell>().swap(cells);
    cells.assign(slots / 2, Cell{{0, 0}});
    sorted = false;
    // The arena knows every name; rehashing from it reads the names in the
    // order they lie rather than the old table's. Each slot is fetched a few
    // names before it is written.
    constexpr std::size_t Ahead = 16;
    struct Moving {
        std::uint64_t hash, ref;
        const char* name;
        std::size_t len;
    } ring[Ahead];
    std::size_t n = 0;
    auto place = [&](const Moving& m) { Probe({m.name, m.len}, m.hash) = (m.hash >> RefBits << RefBits) | (m.ref + 1); };
    arena.Walk([&](std::uint64_t ref, const char* name, std::size_t len) {
        Moving& m = ring[n++ % Ahead];
        if (n > Ahead) place(m);
        m = Moving{HashOf({name, len}), ref, name, len};
        Prefetch(m.hash);
    });
    for (std::size_t i = n > Ahead ? n - Ahead : 0; i < n; ++i) place(ring[i % Ahead]);
}

bool NameSet::Add(std::string_view name, std::uint64_t hash) {
    // At most half the slots are used: probes stay short, and the sorted
    // cells fit in the table's place.
    const std::size_t slots = cells.size() * 2;
    if (sorted || (count + 1) * 2 > slots) {
        std::size_t want = std::max<std::size_t>(slots, 16);
        while ((count + 1) * 2 > want) want *= 2;
        Grow(want);
    }
    std::uint64_t& slot = Probe(name, hash);
    if (slot != 0) return false;
    slot = (hash >> RefBits << RefBits) | (arena.Store(name) + 1);
    ++count;
    return true;
}

bool NameSet::Contains(std::string_view name) {
    if (count == 0) return false;
    if (sorted) Grow(cells.size() * 2);
    return Probe(name, HashOf(name)) != 0;
}

void NameSet::Sort() {
    if (sorted) return;
    sorted = true;
    Cell* const first = cells.data();
    Cell* const last = first + count;
    const auto byprefix = [](const Cell& a, const Cell& b) {
        return a.w[0] != b.w[0] ? a.w[0] < b.w[0] : (a.w[1] >> RefBits) < (b.w[1] >> RefBits);
    };
    // (The runs are counted in 32 bits: a set of more names than that, far
    // beyond any map's, is compared.)
    if (count < LargeSet || count > UINT32_MAX) {
        std::size_t i = 0;
        arena.Walk([&](std::uint64_t ref, const char* name, std::size_t len) {
            cells[i++] = Cell{{Prefix(name, len), Extra(name, len) | ref}};
        });
        std::sort(first, last, byprefix);
    } else {
        // A comparison sort of a large set guesses wrong at about every
        // other comparison, and those guesses are most of its time. So the
        // names are dealt out by their first two bytes as they come from
        // the arena (a second walk, in the order they lie), and each run of
        // one such beginning is sorted by the other nine bytes of the
        // prefix a byte at a time, from the last (a radix sort: no
        // comparison at all).
        std::vector<std::uint32_t> at(std::size_t{1} << 16, 0);
        arena.Walk([&](std::uint64_t, const char* name, std::size_t len) {
            ++at[Prefix(name, len) >> 48];
        });
        std::uint32_t sum = 0, largest = 0;
        for (std::uint32_t& n : at) {
            largest = std::max(largest, n);
            sum += std::exchange(n, sum);
        }
        arena.Walk([&](std::uint64_t ref, const char* name, std::size_t len) {
            const std::uint64_t prefix = Prefix(name, len);
            cells[at[prefix >> 48]++] = Cell{{prefix, Extra(name, len) | ref}};
        });
        // at[b] is now where the run of b ends, the next one's start. A
        // run too large for a scratch area of a bounded size is compared.
        std::vector<Cell> scratch(std::min<std::size_t>(largest, RadixRun));
        Cell* run = first;
        for (const std::uint32_t end : at) {
            const std::size_t n = static_cast<std::size_t>(first + end - run);
            if (n <= RadixRun && n >= 64)
                RadixSort(run, first + end, scratch.data());
            else
                std::sort(run, first + end, byprefix);
            run = first + end;
        }
    }
    // Then each run of names that agree in their first eleven bytes, all
    // at least that long (a shorter one would end inside them, and no two
    // are equal), by the rest. Rare: the rest lies in the arena, in the
    // order the names came.
    for (Cell* run = first; run != last;) {
        Cell* end = run + 1;
        while (end != last && end->w[0] == run->w[0] &&
               (end->w[1] >> RefBits) == (run->w[1] >> RefBits))
            ++end;
        if (end - run > 1)
            std::sort(run, end, [this](const Cell& a, const Cell& b) {
                return std::strcmp(arena.Name(a.w[1] & RefMask) + 11,
                                   arena.Name(b.w[1] & RefMask) + 11) < 0;
            });
        run = end;
    }
}

void NameSet::RadixSort(Cell* first, Cell* last, Cell* scratch) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    // The nine bytes after the first two, from the last: bytes 10, 9 and 8
    // above the reference, then bytes 7 to 2 of the first word.
    const auto digit = [](const Cell& c, unsigned k) {
        const std::uint64_t bits = k < 3 ? c.w[1] >> (RefBits + 8 * k) : c.w[0] >> (8 * (k - 3));
        return static_cast<std::size_t>(bits & 0xFF);
    };
    constexpr unsigned Digits = 9;
    // Counted in one pass; a byte that all the names share takes no pass.
    std::uint32_t counts[Digits][256] = {};
    for (const Cell* c = first; c != last; ++c)
        for (unsigned k = 0; k < Digits; ++k) ++counts[k][digit(*c, k)];
    Cell* from = first;
    Cell* to = scratch;
    for (unsigned k = 0; k < Digits; ++k) {
        if (counts[k][digit(*from, k)] == n) continue;
        std::uint32_t next[256];
        std::uint32_t sum = 0;
        for (std::size_t d = 0; d < 256; ++d) next[d] = std::exchange(sum, sum + counts[k][d]);
        for (const Cell* c = from; c != from + n; ++c) to[next[digit(*c, k)]++] = *c;
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}
