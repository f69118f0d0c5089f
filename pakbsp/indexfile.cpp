/*
 * Parses an index text line by line into entries. ReadIndex tracks whether a BEGIN line of the
 * wanted kind has opened a block, and hands each "+ " line to SplitEntryLine, which fills an
 * IndexEntry with its name and file; ReadIndex then adds the line number. The first line that
 * breaks the grammar stops the reading, with a message naming that line. ParseIndex adds one more
 * rule: an archive's index must list something. Entries keep the order of the text, across blocks.
 */
#include "indexfile.h"

namespace {

// "+ X = Y". The library writes the same name on both sides, so a line
// whose halves are equal is taken that way even when the name itself holds
// " = "; otherwise the first " = " divides it.
bool SplitEntryLine(std::string_view line, IndexEntry* entry) {
    if (line.substr(0, 2) != "+ ") return false;
    std::string_view rest = line.substr(2);
    // A line written with equal halves has length 2h+3 for a name of h bytes: "a = a" has a rest
    // of 5 and a half of 1, and bytes 1 to 3 are " = ". A name "x = y" gives "x = y = x = y",
    // split at the middle.
    if (rest.size() >= 3 && (rest.size() - 3) % 2 == 0) {
        const std::size_t half = (rest.size() - 3) / 2;
        if (rest.substr(half, 3) == " = " && rest.substr(0, half) == rest.substr(half + 3)) {
            entry->name = rest.substr(0, half);
            entry->file = entry->name;
            return !entry->name.empty();
        }
    }
    // When the halves differ, the first " = " divides the line: "a = b = c" gives the name "a" and
    // the file "b = c".
    const std::size_t eq = rest.find(" = ");
    if (eq == std::string_view::npos) return false;
    entry->name = rest.substr(0, eq);
    entry->file = rest.substr(eq + 3);
    return !entry->name.empty() && !entry->file.empty();
}

}  // namespace

const char* IndexBlockName(IndexKind kind) { return kind == IndexKind::Archive ? "PACK" : "BSP"; }

bool ParseIndex(std::string_view text, std::vector<IndexEntry>* entries, std::string* error) {
    // ReadIndex clears the vector first, so an index that lists nothing leaves it empty here.
    if (!ReadIndex(text, IndexKind::Archive, entries, error)) return false;
    if (entries->empty()) {
        *error = "lists no entry";
        return false;
    }
    return true;
}

bool ReadIndex(std::string_view text, IndexKind kind, std::vector<IndexEntry>* entries,
               std::string* error) {
    const std::string block = IndexBlockName(kind);
    const std::string begin = "BEGIN " + block, close = "END " + block;
    // The other kind's BEGIN line gets its own message, telling the user the index is of the wrong
    // sort.
    const IndexKind other = kind == IndexKind::Archive ? IndexKind::Lumps : IndexKind::Archive;
    const std::string otherbegin = std::string("BEGIN ") + IndexBlockName(other);
    // Cleared so nothing from an earlier read stays; on a failure, the entries read before the bad
    // line are left in the vector.
    entries->clear();
    bool inblock = false;
    unsigned lineno = 0;
    unsigned blockline = 0;
    // A last line without a line feed is still read, and a text that ends with a line feed adds no
    // empty line, because the loop stops when the text runs out.
    while (!text.empty()) {
        ++lineno;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only one CR just before the LF is dropped, and the line is still counted.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string where = "line " + std::to_string(lineno) + ": ";

        // Blank lines are skipped inside and outside blocks; a line of spaces is not blank and
        // ends at "not an index line".
        if (line.empty()) continue;
        if (line == begin) {
            if (inblock) {
                *error = where + begin + " inside a block";
                return false;
            }
            inblock = true;
            blockline = lineno;
        } else if (line == close) {
            if (!inblock) {
                *error = where + close + " outside a block";
                return false;
            }
            inblock = false;
        } else if (line.substr(0, 2) == "+ ") {
            IndexEntry entry;
            if (!inblock) {
                *error = where + "entry outside a " + begin + " block";
                return false;
            }
            if (!SplitEntryLine(line, &entry)) {
                *error = where + "not of the form \"+ ENTRY = FILE\"";
                return false;
            }
            // Extract never writes such a name, and a carriage return
            // would not survive the way back.
            for (char c : entry.name + entry.file)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    *error = where + "a name holds a control character";
                    return false;
                }
            entry.line = lineno;
            entries->push_back(std::move(entry));
        } else if (line == otherbegin) {
            *error = where + (kind == IndexKind::Archive ? "a lump index, not an archive's"
                                                         : "an archive's index, not a lump index");
            return false;
        } else {
            *error = where + "not an index line";
            return false;
        }
    }
    // A block left open is reported at its BEGIN line, not at the end of the text.
    if (inblock) {
        *error = "line " + std::to_string(blockline) + ": the block has no " + close;
        return false;
    }
    return true;
}
