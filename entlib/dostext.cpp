#include "dostext.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>

#include "osfiles.h"
#include "scanner.h"

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

// ---- DosTextFile ---------------------------------------------------------

bool DosTextFile::Open(const char* ospath) {
    Close();
    if (StatPath(ospath).kind == PathKind::Folder) return false;
    fp = OpenStream(ospath, "rb");
    if (!fp) return false;
    // The file is read in blocks of our own; the stream needs no buffer.
    std::setvbuf(fp, nullptr, _IONBF, 0);
    Room(blocksize);
    ended = false;
    failed = false;
    return true;
}

void DosTextFile::OpenText(std::string_view t) {
    Close();
    // A short text needs no more than its own size: a fuzz target opens
    // thousands of them a second.
    Room(std::max<std::size_t>(1, std::min(t.size(), blocksize)));
    text = t;
    intext = true;
    ended = false;
}

void DosTextFile::Room(std::size_t size) {
    if (room >= size) return;
    block = std::make_unique_for_overwrite<char[]>(size);  // filled by reads
    feeds = std::make_unique_for_overwrite<std::uint64_t[]>(size / 64 + 1);
    room = size;
}

void DosTextFile::Close() {
    if (fp) std::fclose(fp);
    fp = nullptr;
    intext = false;
    text = {};
    pos = end = 0;
    ended = true;
    failed = false;
}

bool DosTextFile::Fill() {
    while (pos == end) {
        if (!IsOpen() || ended) return false;
        char* b = block.get();
        std::size_t n;
        if (intext) {  // read as a file would be, a block at a time
            n = std::min(text.size(), blocksize);
            std::memcpy(b, text.data(), n);
            text.remove_prefix(n);
        } else {
            n = std::fread(b, 1, blocksize, fp);
        }
        if (n == 0) {  // end of file or read error
            ended = true;
            failed = !intext && std::ferror(fp);
            return false;
        }
        if (const void* z = std::memchr(b, kCtrlZ, n)) {
            n = static_cast<std::size_t>(static_cast<const char*>(z) - b);
            ended = true;
        }
        if (char* cr = static_cast<char*>(std::memchr(b, '\r', n))) {
            char* w = cr;
            for (const char* r = cr + 1; r < b + n; ++r)
                if (*r != '\r') *w++ = *r;
            n = static_cast<std::size_t>(w - b);
        }
        nuls = std::memchr(b, '\0', n) != nullptr;
        MapFeeds(n);
        pos = 0;
        end = n;
    }
    return true;
}

void DosTextFile::MapFeeds(std::size_t n) {
    const char* b = block.get();
    const std::size_t whole = n / 64;  // words of 64 bytes in the block
    for (std::size_t w = 0; w < whole; ++w) {
        const char* p = b + w * 64;
        std::uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i feed = _mm_set1_epi8('\n');
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const auto found = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
            bits |= std::uint64_t{found} << (16 * k);
        }
#else
        for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{p[i] == '\n'} << i;
#endif
        feeds[w] = bits;
    }
    std::uint64_t bits = 0;  // the last, partly used word
    for (std::size_t i = whole * 64; i < n; ++i)
        bits |= std::uint64_t{b[i] == '\n'} << (i - whole * 64);
    feeds[whole] = bits;
}

bool DosTextFile::ReadLine(char* line, int len) {
    if (len < 1 || !Fill()) return false;
    if (len == 1) {
        // No character fits, and a caller that reads on must get further:
        // the line is consumed and comes back empty.
        std::string rest;
        ReadLine(rest);
        line[0] = '\0';
        return true;
    }
    const std::size_t limit = static_cast<std::size_t>(len) - 1;
    std::size_t stored = 0;
    while (stored < limit && Fill()) {
        const char* s = block.get() + pos;
        const std::size_t want = std::min(end - pos, limit - stored);
        if (const void* nl = std::memchr(s, '\n', want)) {
            const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(nl) - s);
            std::memcpy(line + stored, s, k);
            stored += k;
            pos += k + 1;  // the line feed is consumed, not stored
            break;
        }
        std::memcpy(line + stored, s, want);
        stored += want;
        pos += want;
    }
    line[stored] = '\0';
    return true;
}

bool DosTextFile::ReadLine(std::string& line) {
    line.clear();
    if (!Fill()) return false;
    do {
        const char* s = block.get() + pos;
        const std::size_t avail = end - pos;
        if (const void* nl = std::memchr(s, '\n', avail)) {
            const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(nl) - s);
            line.append(s, k);
            pos += k + 1;
            return true;
        }
        line.append(s, avail);
        pos = end;
    } while (Fill());
    return true;  // a last line without a line feed
}

bool DosTextFile::ReadLongLine(char*& line, std::size_t& len, std::string& spill) {
    if (!Fill()) return false;
    if (LineInBlock(line, len)) return true;  // the block had been used up
    ReadLine(spill);                          // across block ends, or to the end of the file
    line = spill.data();
    len = std::strlen(line);
    return true;
}

bool DosTextFile::ReadWord(std::string& word) {
    word.clear();
    for (;;) {
        if (!Fill()) return false;
        while (pos < end && IsBlank(static_cast<unsigned char>(block[pos]))) ++pos;
        if (pos < end) break;
    }
    do {
        std::size_t i = pos;
        while (i < end && !IsBlank(static_cast<unsigned char>(block[i]))) ++i;
        word.append(block.get() + pos, i - pos);
        pos = i;
        if (i < end) return true;  // stopped before a whitespace character
    } while (Fill());
    return true;  // a word at the very end of the file
}

