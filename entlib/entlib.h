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

#include <cstddef>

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
    char* rest;  // where the value's search starts
    char* end;   // the line's NUL
};
// `line` holds `len` characters and a NUL, and no NUL before it (a line in
// place from the reader); its characters may be changed.
void Split_Field(char* line, std::size_t len, Field& field);
// The same in two steps, for a reader that needs the value of only some
// keys: Split_Key fills `key` alone, Split_Value then the value.
void Split_Key(char* line, std::size_t len, Field& field);
void Split_Value(Field& field);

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
