#include "entlib.h"

#include <cstdint>
#include <cstring>

void Get_Next_Quoted(Scanner& scan, char* dest) {
    // Every line of every file passes through here, so the quotes are found
    // with the library's string search rather than character by character.
    const char* start = std::strchr(scan.ptr, '"');
    if (start) ++start;
    const char* close = start ? std::strchr(start, '"') : nullptr;
    const char* from = start ? start : scan.ptr;
    const char* end = close ? close : from + std::strlen(from);
    // Without both quotes the text is used up: the scanner rests on its
    // terminator, spent, as a read there leaves it.
    if (close) {
        scan.ptr = const_cast<char*>(close + 1);
    } else {
        scan.ptr = const_cast<char*>(end);
        scan.good = 0;
    }
    // The field keeps its first 127 characters, with trailing whitespace
    // turned into line feeds.
    std::size_t n = start ? static_cast<std::size_t>(end - start) : 0;
    if (n > 127) n = 127;
    if (n > 0) std::memcpy(dest, start, n);
    dest[n] = '\0';
    for (; n > 0 && IsBlank(static_cast<unsigned char>(dest[n - 1])); --n) dest[n - 1] = '\n';
}

void Get_Field(const char* line, char* key, char* value) {
    Scanner scan(line);
    Get_Next_Quoted(scan, key);
    Get_Next_Quoted(scan, value);
}

void strchp(char* string) {
    for (std::size_t n = std::strlen(string); n > 0; --n) {
        char& c = string[n - 1];
        if (!IsBlank(static_cast<unsigned char>(c))) break;
        c = '\n';
    }
}

int shave_spawnflags(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return 0;  // no number: nothing is scanned
    // Unsigned arithmetic wraps modulo 2^32, and the low 8 bits of a sum or
    // product depend only on the low 8 bits of its operands, so the result is
    // the low 8 bits of the number as written, whatever its length.
    std::uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) v = 0u - v;
    return static_cast<int>(v & 0xFFu);
}

int blank_spawnflags(const char* key, const char* value) {
    return (std::strcmp(key, "spawnflags") == 0 && shave_spawnflags(value) == 0) ? 1 : 0;
}

int not_spawnflags(const char* key, const char* value) { return blank_spawnflags(key, value); }
