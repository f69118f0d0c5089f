// What UnPACKFile and UnBSPFile share: writing the selected entries of a
// directory to files under a prefix, with an index file beside them.
// Internal to the extractor library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "extractor.h"

struct UnpackEntry {
    std::string filepart;  // the entry's file name under the prefix
    unsigned long offset;  // of its data, from the start of the file
    std::uint32_t size;
    bool allowed;          // false: refuse it, before anything is done for it
};

// The path of `filepart` under `prefix`. Texts shown and written keep the
// '\' form; OpenFile and CreatePathToFile turn it into the system's form.
inline std::string PrefixedPath(const char* prefix, const std::string& filepart) {
    std::string path = prefix;
    if (path.back() != '\\') path += '\\';
    return path + filepart;
}

// Writes entry `entrynum` (every entry when it is `dirsize` or more) of a
// directory of `dirsize` entries, which `describe(i)` tells about, into
// files under `prefixpath` (null or empty: the current directory), and
// records them in Index.txt between "BEGIN <kind>" and "END <kind>".
// Progress goes to `outf` when given. 1 on success; 0 when a file cannot be
// opened, data cannot be copied or an entry is refused, after closing what
// was opened.
template <class Describe>
Bool UnpackEntries(FILE* outf, FILE* file, const char* kind, unsigned dirsize, unsigned entrynum,
                   const char* prefixpath, Describe describe) {
    const char* prefix = (prefixpath && *prefixpath) ? prefixpath : ".";
    std::string path = PrefixedPath(prefix, "Index.txt");
    if (outf) std::fprintf(outf, "Creating index file %s\n", path.c_str());
    CreatePathToFile(path.c_str());
    // Binary: the index has the same bytes on every system (LF line ends).
    FILE* index = OpenFile(path.c_str(), "ab");
    if (!index) return 0;
    std::fprintf(index, "BEGIN %s\n", kind);

    const bool all = entrynum >= dirsize;
    const unsigned first = all ? 0 : entrynum;
    const unsigned last = all ? dirsize : entrynum + 1;
    std::uint32_t total = 0;
    for (unsigned i = first; i < last; ++i) {
        UnpackEntry entry = describe(i);
        if (!entry.allowed) {
            std::fclose(index);
            return 0;
        }
        path = PrefixedPath(prefix, entry.filepart);
        if (outf)
            std::fprintf(outf, "Saving %6ld bytes to %s\n",
                         static_cast<long>(static_cast<std::int32_t>(entry.size)), path.c_str());
        CreatePathToFile(path.c_str());
        FILE* out = OpenFile(path.c_str(), "wb");
        if (!out) {
            std::fclose(index);
            return 0;
        }
        std::fprintf(index, "+ %s = %s\n", entry.filepart.c_str(), entry.filepart.c_str());
        if (!SeekTo(file, entry.offset) || !CopyBytes(out, file, entry.size)) {
            std::fclose(out);
            std::fclose(index);
            return 0;
        }
        std::fclose(out);
        total += entry.size;
    }
    if (outf && all)
        std::fprintf(outf, "Saved %lu bytes in %u files.\n", static_cast<unsigned long>(total),
                     dirsize);
    std::fprintf(index, "END %s\n", kind);
    std::fclose(index);
    return 1;
}
