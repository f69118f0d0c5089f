// The layout of a zip archive read by hand, from its end record through its
// central directory to every entry's local header: to tell what is wrong
// with an archive libzip refuses, and to write an archive again with one
// entry replaced from its own bytes. libzip's zip_close writes every local
// header anew from its central record and the local extra fields it read,
// and may reorder those fields (an archive of Info-ZIP's zip comes out with
// its "UT" and "ux" fields swapped), drops data descriptors and whatever
// lies between entries. So libzip reads and checks the archive, and this
// file moves bytes: every other entry's local header and data as they are,
// the central directory's records with nothing but their offsets changed.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "extractor.h"
#include "filebytes.h"
#include "osfiles.h"
#include "replacefile.h"
#include "ziparchive.h"

namespace {

constexpr std::uint32_t LocalSignature = 0x04034b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::size_t LocalBytes = 30, CentralBytes = 46, EndBytes = 22, Zip64LocatorBytes = 20;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint16_t DataDescriptorFlag = 0x0008;
constexpr std::uint64_t Max32 = 0xFFFFFFFFu;

std::uint16_t Get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t Get32(const std::string& b, std::size_t at) {
    return GetLong(reinterpret_cast<const unsigned char*>(b.data() + at));
}
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    PutLong(reinterpret_cast<unsigned char*>(b.data() + at), v);
}

// Whether an extra-field block holds a field of `id`.
bool HasExtra(const std::string& extra, std::uint16_t id) {
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4u + Get16(extra, at + 2))
        if (Get16(extra, at) == id) return true;
    return false;
}

// One record of the central directory, and where its entry lies.
struct Record {
    std::size_t at;         // in the central directory's bytes
    std::size_t length;     // of the record
    std::uint64_t local;    // the entry's local header in the file
    std::uint64_t end = 0;  // where the entry's bytes end: the next entry, or the directory
};

// The archive's layout as its end record and central directory give it.
class Layout {
public:
    explicit Layout(FILE* f) : file(f) {}

    // Reads the end record, the central directory and every local header.
    // False, with `error` telling what is wrong (and `unsupported` set for
    // zip64 records and archives of several disks, which are sound but
    // not read here), when they do not fit together.
    bool Read(std::string* error, bool* unsupported);

    FILE* file;
    std::uint64_t length = 0;  // of the file
    std::uint64_t cdofs = 0, cdsize = 0, endat = 0;
    std::string central;  // the central directory's bytes
    std::string end;      // the end record, its comment and whatever follows
    std::vector<Record> records;

    // The name of entry i as its central record stores it.
    std::string Name(std::size_t i) const {
        return central.substr(records[i].at + CentralBytes, Get16(central, records[i].at + 28));
    }
    // `size` bytes at `at` of the file; false, with `error` set, when they
    // are not all there.
    bool Bytes(std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* error) const {
        if (at > length || size > length - at) {
            *error = "damaged zip archive: a record runs past the end of the file";
            return false;
        }
        return ReadRange(file, at, size, bytes, error);
    }
};

bool Layout::Read(std::string* error, bool* unsupported) {
    *unsupported = false;
    int why = 0;
    if (!StreamLength(file, &length, &why)) {
        *error = "cannot read: " + SystemError(why);
        return false;
    }
    // The end record: the last one whose comment fits the file, searched
    // back over the longest comment there may be.
    std::string tail;
    const std::uint64_t tailat = length - std::min<std::uint64_t>(length, EndBytes + 65535);
    if (!Bytes(tailat, length - tailat, &tail, error)) return false;
    std::size_t found = std::string::npos;
    for (std::size_t at = tail.size() >= EndBytes ? tail.size() - EndBytes + 1 : 0; at-- > 0;) {
        if (Get32(tail, at) == EndSignature &&
            at + EndBytes + Get16(tail, at + 20) <= tail.size()) {
            found = at;
            break;
        }
    }
    if (found == std::string::npos) {
        const bool local = tail.size() >= 4 && tailat == 0 && Get32(tail, 0) == LocalSignature;
        *error = local ? "damaged zip archive: the end record of its central directory is missing"
                       : "not a zip archive";
        return false;
    }
    endat = tailat + found;
    end = tail.substr(found);
    cdofs = Get32(end, 16);
    cdsize = Get32(end, 12);
    const unsigned count = Get16(end, 10);
    *unsupported = true;
    if (count == 0xFFFF || cdofs == Max32 || cdsize == Max32 ||
        (found >= Zip64LocatorBytes &&
         Get32(tail, found - Zip64LocatorBytes) == Zip64LocatorSignature)) {
        *error = "an archive with zip64 records";
        return false;
    }
    if (Get16(end, 4) != 0 || Get16(end, 6) != 0 || Get16(end, 8) != count) {
        *error = "an archive of several disks";
        return false;
    }
    *unsupported = false;
    if (cdofs + cdsize > endat) {
        *error = "damaged zip archive: the central directory (offset " + std::to_string(cdofs) +
                 ", size " + std::to_string(cdsize) + ") runs past its end record (at " +
                 std::to_string(endat) + ")";
        return false;
    }

    if (!Bytes(cdofs, cdsize, &central, error)) return false;
    for (std::size_t at = 0; records.size() < count;) {
        const std::string which =
            "damaged zip archive: central record " + std::to_string(records.size());
        if (at + CentralBytes > central.size() || Get32(central, at) != CentralSignature) {
            *error = which + " is missing (the directory says " + std::to_string(count) + ")";
            return false;
        }
        const std::size_t bytes = CentralBytes + Get16(central, at + 28) + Get16(central, at + 30) +
                                  Get16(central, at + 32);
        if (at + bytes > central.size()) {
            *error = which + " runs past the central directory";
            return false;
        }
        if (Get32(central, at + 20) == Max32 || Get32(central, at + 24) == Max32 ||
            Get32(central, at + 42) == Max32) {
            *unsupported = true;
            *error = "an archive with zip64 records";
            return false;
        }
        records.push_back({at, bytes, Get32(central, at + 42)});
        at += bytes;
    }

    // Each entry's bytes run from its local header to the next entry's, the
    // last one's to the central directory; the local header and data must
    // fit in that.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return records[a].local < records[b].local;
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        Record& r = records[order[k]];
        r.end = k + 1 < order.size() ? records[order[k + 1]].local : cdofs;
        const std::uint64_t stored = Get32(central, r.at + 20);
        const std::string which =
            "entry " + std::to_string(order[k]) + " (" + QuotedName(Name(order[k])) + ", offset " +
            std::to_string(r.local) + ", size " + std::to_string(stored) + ")";
        std::string local;
        if (r.local + LocalBytes > cdofs) {
            *error = which + " runs past the central directory (at " + std::to_string(cdofs) + ")";
            return false;
        }
        if (r.end < r.local + LocalBytes) {
            *error = which + " shares its place with another entry";
            return false;
        }
        if (!Bytes(r.local, LocalBytes, &local, error)) return false;
        if (Get32(local, 0) != LocalSignature) {
            *error = which + " has no local header";
            return false;
        }
        const std::uint64_t dataend =
            r.local + LocalBytes + Get16(local, 26) + Get16(local, 28) + stored;
        if (dataend > r.end) {
            *error = which + (r.end == cdofs ? " runs past the central directory (at " +
                                                   std::to_string(cdofs) + ")"
                                             : " runs into the next entry");
            return false;
        }
    }
    return true;
}

class Rewriter {
public:
    Rewriter(const std::string& archive, const std::string& target, std::string* whofailed,
             std::string* reason)
        : path(archive), out(target), who(whofailed), error(reason) {}
    ~Rewriter() {
        if (file) std::fclose(file);
    }
    Rewriter(const Rewriter&) = delete;
    Rewriter& operator=(const Rewriter&) = delete;

    bool Read(const std::vector<std::string>& names);
    bool Write(unsigned entry, std::string_view compressed, std::uint64_t size, std::uint32_t crc,
               unsigned method);

private:
    bool Fail(const std::string& w, const std::string& e) {
        *who = w;
        *error = e;
        return false;
    }
    bool Refuse(const std::string& why) { return Fail(path, "cannot rewrite: " + why); }
    bool Bytes(std::uint64_t at, std::uint64_t size, std::string* bytes) {
        return layout.Bytes(at, size, bytes, error) || Fail(path, *error);
    }

    const std::string& path;
    const std::string& out;
    std::string* who;
    std::string* error;
    FILE* file = nullptr;
    Layout layout{nullptr};
};

bool Rewriter::Read(const std::vector<std::string>& names) {
    file = OpenFile(path.c_str(), "rb");
    if (!file) return Fail(path, "cannot open: " + SystemError(errno));
    layout.file = file;
    bool unsupported = false;
    std::string why;
    if (!layout.Read(&why, &unsupported))
        return unsupported ? Refuse(why + " is not rewritten") : Fail(path, why);
    // libzip read the same entries, or the bytes moved are not the ones it
    // checked.
    bool same = layout.records.size() == names.size();
    for (std::size_t i = 0; same && i < names.size(); ++i) same = layout.Name(i) == names[i];
    if (!same) return Refuse("libzip and the central directory disagree on the entries");
    return true;
}

bool Rewriter::Write(unsigned entry, std::string_view compressed, std::uint64_t size,
                     std::uint32_t crc, unsigned method) {
    const Record& r = layout.records[entry];
    std::string head;
    if (!Bytes(r.local, LocalBytes, &head)) return false;
    std::string local;
    if (!Bytes(r.local, LocalBytes + Get16(head, 26) + Get16(head, 28), &local)) return false;
    std::string central = layout.central.substr(r.at, r.length);
    const std::size_t namelength = Get16(central, 28);
    if (HasExtra(local.substr(LocalBytes + Get16(head, 26)), Zip64ExtraId) ||
        HasExtra(central.substr(CentralBytes + namelength, Get16(central, 30)), Zip64ExtraId))
        return Refuse("the entry has zip64 fields, which are not rewritten");

    // The new local header: the old one's fields, with the data's own CRC,
    // sizes and method, and no data descriptor behind the data.
    const std::uint64_t newlength = local.size() + compressed.size();
    const std::uint64_t oldlength = r.end - r.local;
    const std::uint64_t newcdofs = layout.cdofs - oldlength + newlength;
    if (size > Max32 || compressed.size() > Max32 || newcdofs + layout.cdsize > Max32)
        return Fail(out,
                    "the archive would pass 4 GiB, which needs zip64 records that are not "
                    "written");
    for (std::string* h : {&local, &central}) {
        const std::size_t shift = h == &central ? 2 : 0;  // central records add "version made by"
        Put16(*h, 6 + shift,
              static_cast<std::uint16_t>(Get16(*h, 6 + shift) & ~DataDescriptorFlag));
        Put16(*h, 8 + shift, static_cast<std::uint16_t>(method));
        Put32(*h, 14 + shift, crc);
        Put32(*h, 18 + shift, static_cast<std::uint32_t>(compressed.size()));
        Put32(*h, 22 + shift, static_cast<std::uint32_t>(size));
    }

    ReplaceFile target;
    if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true}))
        return Fail(out, "cannot write: " + SystemError(target.error()));
    FILE* to = target.file();
    auto put = [&](std::string_view bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), to) == bytes.size() ||
               Fail(out, "cannot write: " + SystemError(errno));
    };
    if (!CopyRange(file, path, 0, r.local, to, out, who, error) || !put(local) ||
        !put(compressed) ||
        !CopyRange(file, path, r.end, layout.cdofs - r.end, to, out, who, error))
        return false;
    for (std::size_t i = 0; i < layout.records.size(); ++i) {
        const Record& other = layout.records[i];
        std::string record = i == entry ? central : layout.central.substr(other.at, other.length);
        if (other.local > r.local)
            Put32(record, 42, static_cast<std::uint32_t>(other.local - oldlength + newlength));
        if (!put(record)) return false;
    }
    std::string end = layout.end;
    Put32(end, 16, static_cast<std::uint32_t>(newcdofs));
    const std::uint64_t cdend = layout.cdofs + layout.cdsize;
    if (!CopyRange(file, path, cdend, layout.endat - cdend, to, out, who, error) || !put(end))
        return false;
    if (!target.Commit()) return Fail(out, "cannot write: " + SystemError(target.error()));
    return true;
}

}  // namespace

bool RewriteZipEntry(const std::string& path, const std::vector<std::string>& names, unsigned entry,
                     std::string_view compressed, std::uint64_t size, std::uint32_t crc,
                     unsigned method, const std::string& out, std::string* who,
                     std::string* error) {
    error->clear();
    Rewriter rewriter(path, out, who, error);
    return rewriter.Read(names) && rewriter.Write(entry, compressed, size, crc, method);
}

bool CopyArchive(const std::string& path, const std::string& out, std::string* who,
                 std::string* error) {
    FILE* from = OpenFile(path.c_str(), "rb");
    if (!from) {
        *who = path;
        *error = "cannot open: " + SystemError(errno);
        return false;
    }
    std::uint64_t length = 0;
    int why = 0;
    ReplaceFile target;
    bool ok = false;
    if (!StreamLength(from, &length, &why)) {
        *who = path;
        *error = "cannot read: " + SystemError(why);
    } else if (!target.Open(out.c_str(), {.mode = ReplaceFile::Edit, .sync = true})) {
        *who = out;
        *error = "cannot write: " + SystemError(target.error());
    } else if (CopyRange(from, path, 0, length, target.file(), out, who, error)) {
        ok = target.Commit();
        if (!ok) {
            *who = out;
            *error = "cannot write: " + SystemError(target.error());
        }
    }
    std::fclose(from);
    return ok;
}

bool ZipDataOffsets(FILE* file, std::vector<std::uint64_t>* offsets) {
    Layout layout(file);
    std::string error, local;
    bool unsupported = false;
    if (!layout.Read(&error, &unsupported)) return false;
    offsets->clear();
    for (const Record& r : layout.records) {
        if (!layout.Bytes(r.local, LocalBytes, &local, &error)) return false;
        offsets->push_back(r.local + LocalBytes + Get16(local, 26) + Get16(local, 28));
    }
    return true;
}

std::string DiagnoseZip(FILE* file) {
    Layout layout(file);
    std::string error;
    bool unsupported = false;
    return layout.Read(&error, &unsupported) || unsupported ? "" : error;
}
