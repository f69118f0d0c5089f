/*
 * Makes and reads zip archives for the tests. Libzip has libzip write into a growing in-memory
 * source, then reads that source back. Contents reopens given bytes read-only through libzip. Hand
 * lays out every header itself with mapbytes::Bytes and Crc32. Records walks the end record and
 * central directory directly, so tests can compare raw bytes. Any libzip failure while building
 * aborts through Check.
 */
#include "zipfixtures.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>

#include "mapbytes.h"

namespace zipfix {

namespace {

// A little-endian read with no bounds check: the bytes 0x50 0x4B give 0x4B50. Callers check the
// range first.
std::uint16_t Get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t Get32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(Get16(b, at)) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}
using Builder = mapbytes::Bytes;

// Test code: a failure of libzip here is a broken fixture, not a finding.
void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

// Reflected CRC-32 with polynomial 0xEDB88320, computed a bit at a time. 0u - (crc & 1u) is all
// ones when the low bit is set, so the polynomial is XORed in without a branch. Crc32("123456789")
// is 0xCBF43926.
std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string Libzip(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    Check(memory);
    // Keeps the buffer alive through zip_close, which would otherwise free it, so the written
    // archive can be reopened and read below.
    zip_source_keep(memory);
    zip_t* z = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    Check(z);
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            Check(zip_dir_add(z, e.name.c_str(), 0) >= 0);
            continue;
        }
        // The buffer is not copied. It is read at zip_close, while entries is still alive.
        zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), s, 0);
        Check(i >= 0);
        Check(zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.method == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0);
        // A fixed date, so that two fixtures of the same entries are the same bytes.
        Check(zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), 1700000000, 0) == 0);
    }
    Check(zip_close(z) == 0);
    Check(zip_source_open(memory) == 0);
    std::string bytes;
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_source_read(memory, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

std::vector<std::pair<std::string, std::string>> Contents(std::string_view zip) {
    std::vector<std::pair<std::string, std::string>> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!z) {
        if (src) zip_source_free(src);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        const bool ok = f && zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (f) zip_fclose(f);
        // An entry that cannot be read keeps its place, with the text <unreadable>.
        out.emplace_back(st.name, ok ? data : "<unreadable>");
    }
    zip_discard(z);
    zip_error_fini(&error);
    return out;
}

// The id and the length are written little-endian, then the data: 5 bytes of data give a 9-byte
// field.
std::string Extra(std::uint16_t id, std::string_view data) {
    Builder b;
    b.U16(id).U16(static_cast<std::uint16_t>(data.size())).Raw(data);
    return b.b;
}

std::string Hand(const std::vector<HandEntry>& entries) {
    Builder file, central;
    for (const HandEntry& e : entries) {
        const auto offset = static_cast<std::uint32_t>(file.size());
        const std::uint32_t crc = Crc32(e.data), size = static_cast<std::uint32_t>(e.data.size());
        // Bit 3 marks a data descriptor. The local header's CRC and sizes are then zero, and the
        // real values follow the data.
        const std::uint16_t flags = e.descriptor ? 8 : 0;
        file.U32(0x04034b50).U16(20).U16(flags).U16(e.method).U16(0x6000).U16(0x5821)
            .U32(e.descriptor ? 0 : crc).U32(e.descriptor ? 0 : size).U32(e.descriptor ? 0 : size)
            .U16(static_cast<std::uint16_t>(e.name.size())).U16(static_cast<std::uint16_t>(e.localextra.size()));
        file.Raw(e.name).Raw(e.localextra).Raw(e.data);
        if (e.descriptor) file.U32(0x08074b50).U32(crc).U32(size).U32(size);
        // Version made by 0x031E means Unix, 3.0. The external attributes put the Unix mode
        // 0100644, a regular file, in the high half. Both sizes are equal because the data are
        // stored raw, whatever the method field says.
        central.U32(0x02014b50).U16(0x031E).U16(20).U16(flags).U16(e.method).U16(0x6000).U16(0x5821)
            .U32(crc).U32(size).U32(size).U16(static_cast<std::uint16_t>(e.name.size()))
            .U16(static_cast<std::uint16_t>(e.centralextra.size())).U16(0).U16(0).U16(0)
            .U32(0100644u << 16).U32(offset);
        central.Raw(e.name).Raw(e.centralextra);
    }
    const auto cdofs = static_cast<std::uint32_t>(file.size());
    file.Raw(central.b);
    file.U32(0x06054b50).U16(0).U16(0).U16(static_cast<std::uint16_t>(entries.size()))
        .U16(static_cast<std::uint16_t>(entries.size())).U32(static_cast<std::uint32_t>(central.size()))
        .U32(cdofs).U16(0);
    return file.b;
}

std::vector<Record> Records(std::string_view zip) {
    std::vector<Record> records;
    // Finds the last end-record signature. The entry count is read at +10 and the central
    // directory offset at +16 of its 22 bytes.
    const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string_view::npos || end + 22 > zip.size()) return records;
    const std::uint32_t count = Get16(zip, end + 10), cdofs = Get32(zip, end + 16);
    std::size_t at = cdofs;
    std::vector<std::uint32_t> starts{cdofs};
    for (std::uint32_t i = 0; i < count; ++i) {
        // A record that runs past the end or lacks its signature discards everything found so far.
        if (at + 46 > zip.size() || Get32(zip, at) != 0x02014b50) return {};
        const std::size_t n = Get16(zip, at + 28), m = Get16(zip, at + 30), k = Get16(zip, at + 32);
        Record r;
        r.name = std::string(zip.substr(at + 46, n));
        r.offset = Get32(zip, at + 42);
        r.central = std::string(zip.substr(at, 46 + n + m + k));
        // The local-header offset is zeroed so that the same entry in archives laid out
        // differently compares equal.
        r.central.replace(42, 4, 4, '\0');
        r.flags = Get16(zip, at + 8);
        r.method = Get16(zip, at + 10);
        r.stored = Get32(zip, at + 20);
        r.size = Get32(zip, at + 24);
        r.centralextra = std::string(zip.substr(at + 46 + n, m));
        if (r.offset + 30 <= zip.size())
            r.localextra = std::string(zip.substr(r.offset + 30 + Get16(zip, r.offset + 26), Get16(zip, r.offset + 28)));
        starts.push_back(r.offset);
        records.push_back(r);
        at += 46 + n + m + k;
    }
    std::sort(starts.begin(), starts.end());
    for (Record& r : records) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), r.offset);
        // starts holds every local offset plus the directory's. With offsets 0 and 100 and the
        // directory at 250, entry 0 gets bytes 0 to 99 and entry 1 gets bytes 100 to 249.
        const std::uint32_t stop = next == starts.end() ? cdofs : *next;
        r.local = std::string(zip.substr(r.offset, stop - r.offset));
    }
    return records;
}

}  // namespace zipfix
