// A growing store of bytes for the working text of block reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

// Bytes appended back to back; emptying keeps the storage, so a reading
// program allocates only when a block is larger than every one before it.
// Every line or field of every block is appended: a string's append costs
// several times the copy.
class ByteStore {
public:
    void Clear() { used = 0; }
    void Append(const char* bytes, std::size_t n) {
        if (room - used < n) Grow(n);
        std::memcpy(data.get() + used, bytes, n);
        used += n;
    }
    void Push(char c) {
        if (room == used) Grow(1);
        data[used++] = c;
    }
    char* begin() const { return data.get(); }
    char* end() const { return data.get() + used; }

private:
    void Grow(std::size_t n) {
        const std::size_t want = std::max(used + n, std::max<std::size_t>(room * 2, 256));
        auto bigger = std::make_unique_for_overwrite<char[]>(want);
        if (used) std::memcpy(bigger.get(), data.get(), used);
        data = std::move(bigger);
        room = want;
    }

    std::unique_ptr<char[]> data;
    std::size_t used = 0;
    std::size_t room = 0;
};
