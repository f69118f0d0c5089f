#include "entitytext.h"

void EntitiesTextCheck::Refuse(std::uint64_t at, const std::string& why) {
    if (refusal.empty()) refusal = "line " + std::to_string(at) + ": " + why;
}

void EntitiesTextCheck::Feed(std::string_view bytes) {
    total += bytes.size();
    if (!refusal.empty()) return;
    for (char c : bytes) {
        if (c == '\n') {
            EndLine();
            if (!refusal.empty()) return;
            continue;
        }
        if (c == '\0') {
            Refuse(line, "holds a NUL byte");
            return;
        }
        if (first == '\0') first = c;
        if (c == '"') quotes ^= 1;
        // Blanks as the games' parsers take them: every byte up to the space.
        if (static_cast<unsigned char>(c) > ' ') filled = true;
    }
}

void EntitiesTextCheck::EndLine() {
    if (blockline == 0) {
        if (first == '{')
            blockline = line;
        else if (first == '}')
            Refuse(line, "a } closes no block");
        else if (filled)
            Refuse(line, "text outside the blocks");
    } else if (first == '{') {
        Refuse(line, "a { opens a block inside the block of line " + std::to_string(blockline));
    } else if (first == '}') {
        blockline = 0;
    }
    if (quotes) Refuse(line, "a quote is left open");
    anytext = anytext || filled;
    first = '\0';
    filled = false;
    quotes = 0;
    ++line;
}

std::string EntitiesTextCheck::Finish() {
    // A last line without its line feed.
    if (refusal.empty() && first != '\0') EndLine();
    if (!refusal.empty()) return refusal;
    if (total == 0) return "is empty";
    if (!anytext) return "holds only blanks";
    if (blockline != 0) return "line " + std::to_string(blockline) + ": the block opened here is never closed";
    return "";
}
