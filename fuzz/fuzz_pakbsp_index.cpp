// The index file reader of create --index, on any text.
//
// Input: the whole index text.
//
// Properties: an accepted index lists at least one entry, each with a name
// and a file that hold no line end, and line numbers that rise; the entries
// written back the way extract writes them read back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "indexfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::vector<IndexEntry> entries;
    std::string error;
    if (!ParseIndex(text, &entries, &error)) {
        fuzz::Check(!error.empty(), "ParseIndex: a refusal without a reason");
        return 0;
    }
    fuzz::Check(!entries.empty(), "ParseIndex: an index of no entry");
    unsigned line = 0;
    for (const IndexEntry& e : entries) {
        fuzz::Check(!e.name.empty() && !e.file.empty() && e.name.find('\n') == std::string::npos &&
                        e.file.find('\n') == std::string::npos,
                    "ParseIndex: an empty name or one with a line end");
        fuzz::Check(e.line > line, "ParseIndex: line numbers out of order");
        line = e.line;
    }

    std::string written = "BEGIN PACK\n";
    for (const IndexEntry& e : entries) written += "+ " + e.name + " = " + e.name + "\n";
    written += "END PACK\n";
    std::vector<IndexEntry> back;
    fuzz::Check(ParseIndex(written, &back, &error) && back.size() == entries.size(),
                "ParseIndex: an index as extract writes it");
    for (std::size_t i = 0; i < back.size(); ++i)
        fuzz::Check(back[i].name == entries[i].name && back[i].file == entries[i].name,
                    "ParseIndex: a name read back differently");
    return 0;
}
