#include "entitytext.h"

#include <algorithm>

void EntitiesTextCheck::Refuse(std::uint64_t at, const std::string& why) {
    if (refusal.empty()) refusal = "line " + std::to_string(at) + ": " + why;
}

void EntitiesTextCheck::Feed(std::string_view bytes) {
    total += bytes.size();
    // A line at a time: a text of hundreds of megabytes is judged at the
    // speed of the library's searches.
    while (refusal.empty() && !bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view part = bytes.substr(0, end);
        if (part.find('\0') != std::string_view::npos) {
            Refuse(line, "holds a NUL byte");
            return;
        }
        if (first == '\0' && !part.empty()) first = part[0];
        quotes ^= static_cast<unsigned>(std::count(part.begin(), part.end(), '"') & 1);
        // Blanks as the games' parsers take them: every byte up to the space.
        filled = filled || std::any_of(part.begin(), part.end(),
                                       [](char c) { return static_cast<unsigned char>(c) > ' '; });
        if (end == bytes.size()) return;
        EndLine();
        bytes.remove_prefix(end + 1);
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
