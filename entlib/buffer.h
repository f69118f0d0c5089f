// Text buffers of fixed capacity.
//
// A buffer over L bytes holds at most L - 1 characters; the last byte is kept
// for the terminating NUL, which is written only when the buffer is read as a
// string. Characters pushed once the buffer is full are dropped and `over` is
// set; the text kept is always the first characters pushed.
#pragma once

#include <ostream>

class Buffer {
public:
    char* string;  // first byte of the storage
    char* ptr;     // write position: the next character is stored here
    char* max;     // last byte of the storage, reserved for the terminator
    int over;      // 0 from construction on, 1 once a character was dropped

    // `buf` has `len` bytes; `len` must be at least 1. The storage is not owned.
    Buffer(char* buf, int len) : string(buf), ptr(buf), max(buf + len - 1), over(0) {}

    void Push(char c) {
        if (ptr < max)
            *ptr++ = c;
        else
            over = 1;
    }
    Buffer& operator<<(char c) {
        Push(c);
        return *this;
    }
    // Pushes each character of `from` up to its terminator (nothing for null).
    Buffer& operator<<(const char* from);

    // Terminates the text in place (a NUL at `ptr`, which does not move) and
    // returns `string`.
    operator char*() const {
        *ptr = '\0';
        return string;
    }
    int Len() const { return static_cast<int>(ptr - string); }

    // Empties the buffer and clears `over`: the state right after construction.
    void Clear();
    // Number of characters that can still be pushed before one is dropped.
    int Left() const { return static_cast<int>(max - ptr); }
    // The overflow flag.
    int Overflow() const { return over; }
    // The i-th character of the text; NUL for a position outside the text.
    char operator[](int i) const { return (i >= 0 && i < Len()) ? string[i] : '\0'; }
};

// Writes the text of `buf` (terminating it in place first) to `out`.
std::ostream& operator<<(std::ostream& out, Buffer& buf);

// A buffer with its N bytes of storage inside the object (N - 1 characters).
// Not copyable: a copy would write into the storage of the original.
template <int N>
class SBuffer : public Buffer {
    static_assert(N >= 1, "an SBuffer needs at least the byte for its terminator");

public:
    char store[static_cast<unsigned>(N)];

    SBuffer() : Buffer(store, N) {}
    SBuffer(const SBuffer&) = delete;
    SBuffer& operator=(const SBuffer&) = delete;
};

// A buffer whose storage is one heap block that the object owns: assignment
// replaces the block, the destructor frees it.
class HBuffer : public Buffer {
public:
    // An empty buffer over a new block of `len` bytes (at least 1 byte is
    // taken, so a `len` below 1 gives a buffer that holds no character).
    explicit HBuffer(int len);
    // A full copy: a block of buf.Len() + 1 bytes holding the text of `buf`;
    // `ptr` and `max` both stand on its last byte, so every Push sets `over`.
    HBuffer(const HBuffer& buf);
    // Nothing for self-assignment; otherwise a new block of `buf`'s capacity
    // holding `buf`'s text, with `ptr` and `max` at `buf`'s distances. The old
    // block is freed; `over` is kept.
    HBuffer& operator=(const HBuffer& buf);
    ~HBuffer();
};
