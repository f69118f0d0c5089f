/*
 * Reads, checks and rewrites PACK archives, and writes new ones. Open reads the header through
 * CheckPACKHeader, then the whole directory into two arrays indexed by entry. `stored` keeps each
 * name's bytes as the file has them, and `shown` holds the same entries with names passed through
 * ConvertFilePath. Both arrays are freed in the destructor, and `file` stays open for every later
 * read. WriteReplaced copies the archive and patches one entry, either in place or at the end,
 * using Shared to leave overlapping bytes alone. WritePACK builds a new archive with the
 * extractor's routines into a ReplaceFile that is committed only when every step succeeded.
 */
#include "pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filebytes.h"
#include "osfiles.h"
#include "replacefile.h"

namespace {

constexpr std::size_t NameField = PACKNameField;
// What a PACK's 32-bit offsets and sizes reach.
constexpr std::uint64_t MaxPACKBytes = 0xFFFFFFFFu;
// The extractor's routines count entries in 16 bits.
constexpr unsigned long MaxEntries = 65535;

// A name that fills the whole field has no NUL, so strnlen stops at the field's end instead of
// reading on into the offset that follows it.
std::string NameOf(const PACKDirectory& entry) {
    return std::string(entry.name, strnlen(entry.name, NameField));
}

}  // namespace

// The checks run in order, so the message names the first thing wrong. The magic is tested before
// the length, so a short file that is no PACK is reported as "not a PACK archive" and not as cut
// short.
bool CheckPACKHeader(const unsigned char* bytes, std::size_t size, std::uint64_t filelength,
                     std::uint32_t* dirofs, std::uint32_t* dirlen, std::string* error) {
    if (size < 4 || std::memcmp(bytes, "PACK", 4) != 0) {
        *error = "not a PACK archive";
        return false;
    }
    if (size < 12) {
        *error = "PACK header cut short (" + std::to_string(size) + " bytes of 12)";
        return false;
    }
    *dirofs = GetLong(bytes + 4);
    *dirlen = GetLong(bytes + 8);
    // Only whole entries count. A dirlen below one entry's size gives zero entries, and any
    // remainder past the last whole entry is ignored, here and in Open.
    if (*dirlen / PACKDirEntrySize == 0) {
        *error = "the directory holds no entry";
        return false;
    }
    if (*dirlen / PACKDirEntrySize > MaxEntries) {
        *error = "the directory holds " + std::to_string(*dirlen / PACKDirEntrySize) +
                 " entries, more than the 65535 that can be read";
        return false;
    }
    // The sum is taken in 64 bits, so an offset near 4 GiB cannot wrap round and pass the test.
    // Only the bytes of whole entries must lie inside the file.
    const std::uint64_t used = std::uint64_t{*dirlen} / PACKDirEntrySize * PACKDirEntrySize;
    if (std::uint64_t{*dirofs} + used > filelength) {
        *error = "the directory (offset " + std::to_string(*dirofs) + ", size " +
                 std::to_string(*dirlen) + ") runs past the end of the file (" +
                 std::to_string(filelength) + " bytes)";
        return false;
    }
    return true;
}

// Also runs after a failed Open, which may leave the arrays allocated or the file open.
PackArchive::~PackArchive() {
    QFree(stored);
    QFree(shown);
    if (file) std::fclose(file);
}

bool PackArchive::Open(const std::string& filename, std::string* error) {
    path = filename;
    file = OpenFile(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    int why = 0;
    std::string header;
    if (!StreamLength(file, &length, &why)) {
        *error = "cannot read: " + SystemError(why);
        return false;
    }
    // A file shorter than 12 bytes is read as it is, and CheckPACKHeader then reports it as no
    // PACK or as a cut-short header.
    if (!ReadRange(file, 0, std::min<std::uint64_t>(length, 12), &header, error)) return false;
    std::uint32_t dirlen;
    if (!CheckPACKHeader(reinterpret_cast<const unsigned char*>(header.data()), header.size(), length,
                         &dirofs, &dirlen, error))
        return false;

    // CheckPACKHeader has capped count at 65535, so count * PACKDirEntrySize cannot overflow in
    // the allocations below.
    const unsigned count = static_cast<unsigned>(dirlen / PACKDirEntrySize);
    std::string raw;
    if (!ReadRange(file, dirofs, std::uint64_t{count} * PACKDirEntrySize, &raw, error)) {
        *error = "cannot read the directory";
        return false;
    }
    stored = static_cast<PACKDirectory*>(QMalloc(count * PACKDirEntrySize));
    shown = static_cast<PACKDirectory*>(QMalloc(count * PACKDirEntrySize));
    dirsize = count;
    for (unsigned i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const unsigned char*>(raw.data()) + i * PACKDirEntrySize;
        std::memcpy(stored[i].name, e, NameField);
        stored[i].offset = GetLong(e + NameField);
        stored[i].size = GetLong(e + NameField + 4);
        // The copy is one byte longer than the field and zero-filled, so ConvertFilePath gets a
        // terminated string even for a name that fills the field. Only the field's bytes go back
        // into `shown`.
        char name[NameField + 1] = {};
        std::memcpy(name, e, NameField);
        ConvertFilePath(name);
        shown[i] = stored[i];
        std::memcpy(shown[i].name, name, NameField);
    }
    // This runs after the whole directory is filled, so the message can use the shown name. Each
    // sum is 64-bit, and an entry that ends exactly at the file's end passes.
    for (unsigned i = 0; i < dirsize; ++i) {
        if (std::uint64_t{stored[i].offset} + stored[i].size > length) {
            *error = "entry " + std::to_string(i) + " (" + NameOf(shown[i]) + ", offset " +
                     std::to_string(stored[i].offset) + ", size " + std::to_string(stored[i].size) +
                     ") runs past the end of the file (" + std::to_string(length) + " bytes)";
            return false;
        }
    }
    return true;
}

std::string PackArchive::Name(unsigned i) const { return NameOf(stored[i]); }

std::string PackArchive::ShownName(unsigned i) const { return NameOf(shown[i]); }

bool PackArchive::Read(unsigned i, std::uint64_t at, std::uint64_t size, std::string* bytes,
                       std::string* error) {
    // `at` is tested first so that `stored[i].size - at` cannot wrap. A read of 0 bytes at the
    // entry's end passes.
    if (at > stored[i].size || size > stored[i].size - at) {
        *error = "cannot read past the end of entry " + QuotedName(Name(i));
        return false;
    }
    return ReadRange(file, stored[i].offset + at, size, bytes, error);
}

// PACK data are never compressed, so every entry's bytes lie as they are at its offset in `file`.
FILE* PackArchive::PlainData(unsigned i, std::uint64_t* offset) {
    *offset = stored[i].offset;
    return file;
}

bool PackArchive::Shared(unsigned entry, std::uint64_t offset, std::uint64_t size) const {
    auto meets = [&](std::uint64_t o, std::uint64_t s) {
        // Half-open ranges meet when each starts before the other ends, and an empty range meets
        // nothing. Example: an entry at 100 of size 50 and one at 140 of size 20 meet, since 140 <
        // 150 and 100 < 160; one at 150 would not.
        return s != 0 && size != 0 && o < offset + size && offset < o + s;
    };
    // The header is the first 12 bytes, and the directory is measured in whole entries, as
    // CheckPACKHeader measured it.
    if (meets(0, 12) || meets(dirofs, std::uint64_t{dirsize} * PACKDirEntrySize)) return true;
    for (unsigned i = 0; i < dirsize; ++i)
        if (i != entry && meets(stored[i].offset, stored[i].size)) return true;
    return false;
}

namespace {

// Writes `bytes` at `at` of `to`.
bool WriteAt(FILE* to, std::uint64_t at, std::string_view bytes, const std::string& toname,
             std::string* who, std::string* error) {
    if (SeekFile(to, static_cast<std::int64_t>(at), SEEK_SET) &&
        std::fwrite(bytes.data(), 1, bytes.size(), to) == bytes.size())
        return true;
    *who = toname;
    *error = "cannot write: " + SystemError(errno);
    return false;
}

// Writes `count` NULs at `at` of `to`, a piece at a time: an entry's old
// place may be as large as the map that replaces it.
bool ZeroAt(FILE* to, std::uint64_t at, std::uint64_t count, const std::string& toname,
            std::string* who, std::string* error) {
    // One read-only block of zeros serves every call.
    static const char zeros[1 << 16] = {};
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(count - done, sizeof zeros);
        if (!WriteAt(to, at + done, std::string_view(zeros, static_cast<std::size_t>(n)), toname,
                     who, error))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

bool PackArchive::WriteReplaced(const std::string& out, unsigned entry, std::string_view data,
                                std::string* who, std::string* error) {
    const PACKDirectory old = stored[entry];
    // The same data give the same file, also where the entry's place is
    // shared and new data would have gone to the end.
    bool same = data.size() == old.size;
    std::string before;
    // The comparison goes in pieces of at most 64 KiB and stops at the first piece that differs. A
    // different size skips it entirely.
    for (std::uint64_t at = 0; same && at < old.size; at += before.size()) {
        const std::uint64_t n = std::min<std::uint64_t>(old.size - at, 1u << 16);
        if (!Read(entry, at, n, &before, error)) {
            *who = path;
            return false;
        }
        same = data.substr(static_cast<std::size_t>(at), before.size()) == before;
    }
    // Identical data are never treated as shared, so they are written back over their own place
    // and the output equals the input.
    const bool shared = !same && Shared(entry, old.offset, old.size);
    // Data that end the file may grow in place, because nothing follows them but the file's end.
    const bool fits = data.size() <= old.size || std::uint64_t{old.offset} + old.size == length;
    // Example: an entry at 500 of size 100, replaced by 60 bytes, stays at 500. Replaced by 150
    // bytes, it moves to the old length unless it already ended the file.
    const std::uint64_t at = !shared && fits ? old.offset : length;
    *who = out;
    if (at + data.size() > MaxPACKBytes) {
        *error = "the entry's data would end at byte " + std::to_string(at + data.size()) +
                 ", past the 4 GiB that a PACK's offsets reach";
        return false;
    }

    // The user's file, synced, in place where a rename would not keep it
    // the same file.
    ReplaceFile target;
    if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true})) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    FILE* to = target.file();
    // The whole archive is copied first. Every later write patches the copy, so bytes not named
    // below keep their place.
    if (!CopyRange(file, path, 0, length, to, out, who, error)) return false;

    // Old bytes of the entry are not left behind where nothing reads them.
    if (!shared) {
        // In the old place, the bytes the new data overwrite need no zeros. With 60 bytes over 100
        // at 500, bytes 560 to 599 are zeroed. When the data move to the end, all 100 are zeroed,
        // and identical data zero nothing.
        const std::uint64_t keep =
            at == old.offset ? std::min<std::uint64_t>(data.size(), old.size) : 0;
        if (!ZeroAt(to, old.offset + keep, old.size - keep, out, who, error)) return false;
    }
    // The entry's offset and size follow its name field, so only these 8 bytes of the directory
    // entry are rewritten, and the name stays.
    unsigned char place[8];
    PutLong(place, static_cast<std::uint32_t>(at));
    PutLong(place + 4, static_cast<std::uint32_t>(data.size()));
    if (!WriteAt(to, at, data, out, who, error) ||
        !WriteAt(to, dirofs + std::uint64_t{entry} * PACKDirEntrySize + NameField,
                 std::string_view(reinterpret_cast<const char*>(place), sizeof place), out, who,
                 error))
        return false;
    if (!target.Commit()) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    return true;
}

namespace {

// Copies one new entry's file into the PACK, refusing it when its size is no longer the
// `entry.size` recorded for it.
bool CopyEntryFile(const NewEntry& entry, FILE* to, const std::string& out, std::string* who,
                   std::string* error) {
    FILE* in = OpenFile(entry.file.c_str(), "rb");
    if (!in) {
        *who = entry.shown;
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    std::uint64_t length = 0;
    int why = 0;
    bool ok = StreamLength(in, &length, &why);
    if (!ok) {
        *who = entry.shown;
        *error = "cannot read: " + SystemError(why);
    } else if (length != entry.size) {
        ok = false;
        *who = entry.shown;
        *error = "changed while the archive was written";
    } else {
        ok = CopyRange(in, entry.shown, 0, entry.size, to, out, who, error);
        // A copy failure laid on the input with no read error on it is taken as the file having
        // ended early.
        if (!ok && *who == entry.shown && std::ferror(in) == 0)
            *error = "changed while the archive was written";
    }
    std::fclose(in);
    return ok;
}

}  // namespace

bool WritePACK(const std::string& out, const std::vector<NewEntry>& entries, std::string* who,
               std::string* error) {
    // The user's file, synced, in place where a rename would not keep it
    // the same file.
    ReplaceFile target;
    *who = out;
    if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true})) {
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    FILE* pak = target.file();
    unsigned long count = 0;
    PACKDirectory* dir = nullptr;
    unsigned dirsize = 0;
    bool ok = WritePACKHeader(pak, &count, &dir, &dirsize);
    if (!ok) *error = "cannot write: " + SystemError(errno);
    for (const NewEntry& e : entries) {
        if (!ok) break;
        // Tested before each add, so at most MaxEntries entries are listed.
        if (dirsize >= MaxEntries) {
            *error =
                "more than " + std::to_string(MaxEntries) + " entries, which a PACK cannot list";
            ok = false;
        } else if (e.size > MaxPACKBytes ||
                   !AddPACKEntry(pak, &count, &dir, &dirsize, e.name.c_str(),
                                 static_cast<unsigned long>(e.size))) {
            *error = "the data would pass the 4 GiB that a PACK's offsets reach (at " +
                     QuotedName(e.name) + ")";
            // A size past 32 bits is refused before AddPACKEntry is called, and AddPACKEntry
            // refusing the entry gets the same message.
            ok = false;
        } else {
            ok = CopyEntryFile(e, pak, out, who, error);
        }
    }
    // Cleared so that a failure of WritePACKDirectory that sets no errno is not reported with a
    // stale reason.
    errno = 0;
    if (ok && WritePACKDirectory(pak, &count, dir, dirsize) == 0) {
        *who = out;
        *error = "cannot write: " + SystemError(errno);
        ok = false;
    }
    // The directory built by the extractor's routines is freed on every path that reaches here,
    // success or not.
    QFree(dir);
    if (!ok) return false;  // the temporary file goes with `target`
    if (!target.Commit()) {
        *who = out;
        *error = "cannot write: " + SystemError(target.error());
        return false;
    }
    return true;
}
