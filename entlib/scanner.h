// A reader of single characters from a NUL-terminated string.
#pragma once

// Whitespace of the entity text: exactly the codes 9 to 13 and 32. Taken as
// an unsigned byte, so that no code from 128 to 255 ever counts.
inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class Scanner {
public:
    char* ptr;  // read position; the scanner never writes through it
    int good;   // 1 from construction on; 0 once the terminating NUL was read

    explicit Scanner(const char* str) : ptr(const_cast<char*>(str)), good(1) {}

    operator int() const { return good; }

    // Advances over the characters for which `junk` returns nonzero (it is not
    // called for the terminator). Returns 1 when it stopped on a character, 0
    // at the end of the text; `good` is not changed.
    int Skip(int (*junk)(char));
    // The read position: the character the next read delivers.
    char* Peek() const { return ptr; }
    // Passes over one character as a read would, without delivering it.
    void Next() {
        if (*ptr)
            ++ptr;
        else
            good = 0;
    }
};

// `c` receives the character at the read position. A character other than NUL
// is passed over; at the NUL `good` becomes 0 and the position stays, so
// every further read gives NUL again.
inline Scanner& operator>>(Scanner& scan, char& c) {
    c = *scan.ptr;
    if (c)
        ++scan.ptr;
    else
        scan.good = 0;
    return scan;
}

// A scanner that remembers where its text starts.
class BackScanner : public Scanner {
public:
    char* str;  // start of the scanned text

    explicit BackScanner(const char* s) : Scanner(s), str(const_cast<char*>(s)) {}
    // Starts reading at offset `pos` of `s`, clamped to the text (0 to its length).
    BackScanner(const char* s, int pos);

    char* Start() const { return str; }
    // Offset of the read position from the start of the text.
    int Pos() const { return static_cast<int>(ptr - str); }
};
