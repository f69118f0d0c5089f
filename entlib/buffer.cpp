#include "buffer.h"

#include <cstring>

Buffer& Buffer::operator<<(const char* from) {
    if (from)
        while (*from) Push(*from++);
    return *this;
}

void Buffer::Clear() {
    ptr = string;
    over = 0;
}

std::ostream& operator<<(std::ostream& out, Buffer& buf) {
    return out << static_cast<char*>(buf);
}

HBuffer::HBuffer(int len)
    : Buffer(new char[static_cast<std::size_t>(len < 1 ? 1 : len)], len < 1 ? 1 : len) {}

HBuffer::HBuffer(const HBuffer& buf)
    : Buffer(new char[static_cast<std::size_t>(buf.Len()) + 1], buf.Len() + 1) {
    const int n = buf.Len();
    std::memcpy(string, static_cast<char*>(buf), static_cast<std::size_t>(n) + 1);
    ptr = string + n;  // == max: the copy is full
}

HBuffer& HBuffer::operator=(const HBuffer& buf) {
    if (&buf == this) return *this;
    const long cap = buf.max - buf.string + 1;
    const long len = buf.ptr - buf.string;
    // The new block is taken before the old one is freed, so that a failed
    // allocation leaves the object as it was.
    char* block = new char[static_cast<std::size_t>(cap)];
    std::memcpy(block, static_cast<char*>(buf), static_cast<std::size_t>(len) + 1);
    delete[] string;
    string = block;
    ptr = block + len;
    max = block + (cap - 1);
    return *this;
}

HBuffer::~HBuffer() { delete[] string; }
