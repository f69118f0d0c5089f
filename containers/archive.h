// Archives of named entries (PACK, and zip through libzip), read through one
// small interface so that the commands and the map source never care which
// kind they hold. A new kind is a new implementation of Archive, a row in
// the table of archive extensions (archive.cpp), and a case in OpenArchive
// and WriteArchive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class ArchiveKind {
    None,
    PACK,
    Zip,
};

class Archive {
public:
    virtual ~Archive() = default;

    virtual ArchiveKind Kind() const = 0;
    // Entries, in directory order.
    virtual unsigned Count() const = 0;
    // Entry i's name as stored, byte for byte, up to its first NUL: no
    // separator is converted, and a PACK name may fill all 56 bytes.
    virtual std::string Name(unsigned i) const = 0;
    // Entry i's name as `list`, `extract`'s messages and its index show it:
    // a PACK's with '\' between folders, as the extractor's routines have
    // always shown them; other kinds' as stored.
    virtual std::string ShownName(unsigned i) const { return Name(i); }
    // The length of entry i's data, as it comes out of Read.
    virtual std::uint64_t Size(unsigned i) const = 0;
    // The bytes entry i takes in the archive (compressed), and its zip
    // compression method (0 stored, 8 deflated; always 0 in a PACK).
    virtual std::uint64_t StoredSize(unsigned i) const { return Size(i); }
    virtual unsigned Method(unsigned i) const {
        (void)i;
        return 0;
    }
    // Reads `size` bytes of entry i's data from byte `at` into `bytes`.
    // False, with `error` set, when the range is not inside the entry, the
    // entry is stored in a way that is not read (a compression method other
    // than 0 and 8, encryption), its data are damaged, or the file cannot
    // be read.
    virtual bool Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
                      std::string* error) = 0;
    // Where entry i's data lies in the archive's file as it is (stored, not
    // compressed): the open stream and the offset of its first byte, for the
    // routines that copy straight from a file. Null when the data is not
    // kept that way; read it with Read instead.
    virtual FILE* PlainData(unsigned i, std::uint64_t* offset) = 0;
    // Writes the archive again to `out` with entry `entry`'s data replaced
    // by `data`; every other entry keeps its name, place in the order and
    // stored bytes. Data equal to the old give back the same file, byte for
    // byte. `out` is replaced only by a whole archive, so it may be the
    // archive's own path. False, with `who` (the file concerned) and `error`
    // set, on failure.
    virtual bool WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                               std::string* who, std::string* error) = 0;
};

// The kind an archive's file name says it is: its extension, in any case.
// None for a name that is no archive's.
ArchiveKind ArchiveKindOfName(std::string_view name);

// Where an argument "ARCHIVE:ENTRY" splits: the length of its ARCHIVE part,
// which ends at the first archive extension (".pak", ".pk3", ".pkz",
// ".dpk", ".zip", any case) directly followed by ':' and an entry name; 0
// when there is none.
std::size_t ArchivePartLength(std::string_view arg);

// Opens `path` as an archive of `kind`, its header and whole directory
// checked against the file's length. Null, with `error` telling what is
// wrong (without the file's name), when it cannot be opened or is no sound
// archive of that kind.
std::unique_ptr<Archive> OpenArchive(const std::string& path, ArchiveKind kind,
                                     std::string* error);

// The entry a user means by `name`: the one whose whole name is it, '/' and
// '\' alike and letters of either case; else, when `name` has no
// separator, the one whose base name is it. False, with `error` set, when
// no entry is meant, or when two are (the error then lists their names),
// since taking the first of them would act on an entry the user may not
// have meant.
bool FindEntry(const Archive& archive, std::string_view name, unsigned* index, std::string* error);

// One entry of a new archive: its name as stored, and the file that holds
// its data with the size it had when it was chosen.
struct NewEntry {
    std::string name;
    std::string file;   // as the system is handed it (typed form)
    std::string shown;  // as messages name it
    std::uint64_t size;
    std::int64_t mtime;  // seconds since 1970
};

// The longest entry name an archive of `kind` stores.
std::size_t MaxEntryName(ArchiveKind kind);

// Writes a new archive of `kind` (None: PACK) to `out` from `entries`, in
// their order; `out` is replaced only when the archive is complete. False,
// with `who` (the file concerned: an entry's file that cannot be read or
// has changed, else `out`) and `error` set, on failure; `out` is then as
// it was.
bool WriteArchive(const std::string& out, ArchiveKind kind, const std::vector<NewEntry>& entries,
                  std::string* who, std::string* error);

// A name as the games compare entry names: ASCII letters in lower case.
std::string FoldedName(std::string_view name);

// A name from an archive in double quotes, its control characters shown as
// '?', so that a message naming it stays one line.
std::string QuotedName(std::string_view name);
