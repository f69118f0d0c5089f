// Splitting an entity line into key and value, and judging spawnflags
// values.
//
// Field rules: the key is the text between the first and second double quote
// of a line, the value the text between the third and fourth; everything
// outside is skipped; there is no escape; a field without its closing quote
// runs to the end of the line, a missing field is empty. At most 127
// characters of a field are kept, the rest is read and dropped. Trailing
// whitespace (codes 9 to 13 and 32) of a field is replaced by line feeds, one
// for one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scanner.h"

// Fills `key` and `value` (each needs 128 bytes) from `line`, which is only read.
void Get_Field(const char* line, char* key, char* value);

// Key and value of a line as Get_Field gives them, found in place: a field
// that the rules leave as it stands is ended by a NUL written over its
// closing quote, one that they change (cut to 127 characters, trailing
// whitespace turned into line feeds) is copied into `keybuf` or `valuebuf`.
// Each of `key` and `value` is a NUL-terminated text of the length given.
struct Field {
    const char* key;
    std::size_t keylen;
    const char* value;
    std::size_t valuelen;
    char keybuf[128];
    char valuebuf[128];
    char* line;  // the line split
    char* rest;  // where the value's search starts
    char* end;   // the line's NUL
};
// `line` holds `len` characters and a NUL, and no NUL before it (a line in
// place from the reader); its characters may be changed.
inline void Split_Field(char* line, std::size_t len, Field& field);
// The same in two steps, for a reader that needs the value of only some
// keys: Split_Key fills `key` alone, Split_Value then the value.
inline void Split_Key(char* line, std::size_t len, Field& field);
inline void Split_Value(Field& field);

// Whether the text of `len` characters is `what`, which is spelled out.
template <std::size_t N>
bool Is_Named(const char* text, std::size_t len, const char (&what)[N]) {
    return len == N - 1 && __builtin_memcmp(text, what, N - 1) == 0;
}

// Takes the next double-quoted field from `scan` into `dest` (128 bytes);
// `scan` then stands just after the closing quote, or at the end of the text.
void Get_Next_Quoted(Scanner& scan, char* dest);

// Replaces each trailing whitespace character of `string` by a line feed.
void strchp(char* string);

// Low 8 bits (0 to 255) of the decimal number at the start of `text` (leading
// whitespace and a sign allowed, as a formatted scan reads them), in two's
// complement for a minus sign and however many digits it has; 0 when the
// text does not begin with a number.
int shave_spawnflags(const char* text);

// 1 when `key` is exactly "spawnflags" and its value's low 8 bits are 0.
int blank_spawnflags(const char* key, const char* value);
// The same predicate under the name kvhunt's build carries.
int not_spawnflags(const char* key, const char* value);

// ---- The splitter, made part of each reading program's loop -------------
//
// Every line of every file is split, most of them twice (key, then value),
// so these are written out in the header: a call costs as much as a short
// field's search.

namespace split_detail {

static_assert(std::endian::native == std::endian::little,
              "the byte search reads words low byte first");

// The first `c` in [p, e), or null; every byte of [line, e) may be read
// (line <= p). Fields are short, and a call of the library's search costs
// more than the search: eight bytes at a time, the last few through one
// word that ends at e and reaches back into the line.
inline char* FindByte(const char* line, char* p, char* e, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t pattern = ones * static_cast<unsigned char>(c);
    for (; e - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= pattern;
        // A zero byte of w is a match; the lowest one is found exactly.
        const std::uint64_t hit = (w - ones) & ~w & highs;
        if (hit) return p + (std::countr_zero(hit) >> 3);
    }
    const std::size_t r = static_cast<std::size_t>(e - p);
    if (r == 0) return nullptr;
    if (e - line >= 8) {
        std::uint64_t w;
        std::memcpy(&w, e - 8, 8);
        w ^= pattern;
        // Exact at every byte (no borrow runs up from the bytes before p,
        // which the shift then drops).
        const std::uint64_t hit = ~(((w & low7) + low7) | w | low7) >> (8 * (8 - r));
        return hit ? p + (std::countr_zero(hit) >> 3) : nullptr;
    }
    for (; p < e; ++p)
        if (*p == c) return p;
    return nullptr;
}

// One field from [p, e) of a line that starts at `line`, where *e is the
// line's NUL; p then stands after the closing quote, or at e.
inline void NextQuoted(const char* line, char*& p, char* e, const char*& out, std::size_t& outlen,
                       char* buf) {
    // Most lines begin with the key's quote.
    char* open = p < e && *p == '"' ? p : FindByte(line, p, e, '"');
    if (!open) {  // no field: empty, and the line is used up
        p = e;
        out = e;
        outlen = 0;
        return;
    }
    char* start = open + 1;
    char* close = FindByte(line, start, e, '"');
    char* end = close ? close : e;
    p = close ? close + 1 : e;
    std::size_t n = static_cast<std::size_t>(end - start);
    if (n > 127 || (n > 0 && IsBlank(static_cast<unsigned char>(start[n - 1])))) {
        if (n > 127) n = 127;
        std::memcpy(buf, start, n);
        buf[n] = '\0';
        strchp(buf);
        out = buf;
    } else {
        *end = '\0';
        out = start;
    }
    outlen = n;
}

}  // namespace split_detail

inline void Split_Key(char* line, std::size_t len, Field& field) {
    field.line = line;
    field.rest = line;
    field.end = line + len;
    split_detail::NextQuoted(line, field.rest, field.end, field.key, field.keylen, field.keybuf);
}

inline void Split_Value(Field& field) {
    split_detail::NextQuoted(field.line, field.rest, field.end, field.value, field.valuelen,
                             field.valuebuf);
}

inline void Split_Field(char* line, std::size_t len, Field& field) {
    Split_Key(line, len, field);
    Split_Value(field);
}
