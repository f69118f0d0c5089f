// Archives of named entries (PACK today), read through one small interface so
// that the commands and the map source never care which kind they hold. A
// new kind is a new implementation of Archive, a row in the table of archive
// extensions (archive.cpp), and a case in OpenArchive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class Archive {
public:
    virtual ~Archive() = default;

    // Entries, in directory order.
    virtual unsigned Count() const = 0;
    // Entry i's name as stored, byte for byte, up to its first NUL: no
    // separator is converted, and a PACK name may fill all 56 bytes.
    virtual std::string Name(unsigned i) const = 0;
    // The length of entry i's data, as it comes out of Read.
    virtual std::uint64_t Size(unsigned i) const = 0;
    // Reads `size` bytes of entry i's data from byte `at` into `bytes`.
    // False, with `error` set, when the range is not inside the entry or the
    // file cannot be read.
    virtual bool Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
                      std::string* error) = 0;
    // The entry a user means by `name`: the first whose whole name is it,
    // '/' and '\' alike and letters of either case; else, when `name` has no
    // separator, the first whose base name is it. Count() when none is.
    virtual unsigned Find(std::string_view name) const = 0;
    // Where entry i's data lies in the archive's file as it is (stored, not
    // compressed): the open stream and the offset of its first byte, for the
    // routines that copy straight from a file. Null when the data is not
    // kept that way; read it with Read instead.
    virtual FILE* PlainData(unsigned i, std::uint64_t* offset) = 0;
    // Writes a new archive of the same kind to `out`: the same entries in
    // the same order under the same names, entry `entry`'s data replaced by
    // `data`. `out` is replaced only by a whole archive, so it may be the
    // archive's own path. False, with `who` (the file concerned) and `error`
    // set, on failure.
    virtual bool WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                               std::string* who, std::string* error) = 0;
};

enum class ArchiveKind {
    None,
    PACK,
};

// The kind an archive's file name says it is: its extension, in any case.
// None for a name that is no archive's.
ArchiveKind ArchiveKindOfName(std::string_view name);

// Where an argument "ARCHIVE:ENTRY" splits: the length of its ARCHIVE part,
// which ends at the first archive extension (".pak", any case) directly
// followed by ':' and an entry name; 0 when there is none.
std::size_t ArchivePartLength(std::string_view arg);

// Opens `path` as an archive of `kind`, its header and whole directory
// checked against the file's length. Null, with `error` telling what is
// wrong (without the file's name), when it cannot be opened or is no sound
// archive of that kind.
std::unique_ptr<Archive> OpenArchive(const std::string& path, ArchiveKind kind,
                                     std::string* error);

// A name as the games compare entry names: ASCII letters in lower case.
std::string FoldedName(std::string_view name);

// A name from an archive in double quotes, its control characters shown as
// '?', so that a message naming it stays one line.
std::string QuotedName(std::string_view name);
