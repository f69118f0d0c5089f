// The judge of a text that is to become a map's entities: it must be what
// the reading programs, and the games, read as entities, or a mistake (an
// emptied file, a cut-off edit) would silently wipe or break the map.
//
// The grammar is the one the reading programs read: a line whose first
// character is '{' opens a block and one whose first is '}' closes it; the
// lines between are the block's fields ("key" "value"). Accepted: any
// number of blocks, blank lines between them, CR LF line ends, any line a
// block holds whose quotes pair up. Refused: no text, or blanks only; text
// outside the blocks (a comment, an indented '{' that the readers would not
// see); a '}' that closes no block; a '{' inside a block, or a block the
// text ends inside (the readers would run it into the next one); a line
// whose quotes do not pair up (a quote left open runs into the next line in
// the games); a NUL byte. Each refusal names the line.
//
// The text is fed in pieces, so that a text of any size is judged in
// little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class EntitiesTextCheck {
public:
    void Feed(std::string_view bytes);
    // After the last piece: "" for a text to accept, else why it is refused
    // ("line 3: text outside the blocks").
    std::string Finish();
    std::uint64_t size() const { return total; }

private:
    void EndLine();
    void Refuse(std::uint64_t at, const std::string& why);

    std::uint64_t total = 0;
    std::uint64_t line = 1;       // the line being read
    std::uint64_t blockline = 0;  // the line that opened the open block; 0 outside
    char first = '\0';            // the line's first byte, '\0' before it
    bool filled = false;          // the line holds more than blanks
    bool anytext = false;         // some line did
    unsigned quotes = 0;          // in the line, modulo 2
    std::string refusal;
};
