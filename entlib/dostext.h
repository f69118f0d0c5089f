// A file read as DOS text, in large blocks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// A file read as DOS text, in large blocks through a buffer of its own:
// every carriage return (0x0D) is dropped, and a Ctrl-Z byte (0x1A) ends the
// file (nothing after it is read). A read error ends the file as its end
// would. The block is taken at the first open and kept for later files.
// The text can also come from memory, read by the same rules.
class DosTextFile {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    // Reads in blocks of `block` bytes (at least 1). Tests and fuzzers
    // choose small ones, so that lines, CR LF pairs and Ctrl-Z bytes meet
    // the edges of blocks in short texts.
    explicit DosTextFile(std::size_t bytes = kBlock) : blocksize(bytes ? bytes : 1) {}
    ~DosTextFile() { Close(); }
    DosTextFile(const DosTextFile&) = delete;
    DosTextFile& operator=(const DosTextFile&) = delete;

    // Opens `ospath` (a path already in the operating system's form) for
    // reading, closing any file open before. A directory does not open.
    bool Open(const char* ospath);
    // Reads `text`, which must outlive the reading, as if it were a file.
    void OpenText(std::string_view text);
    void Close();
    bool IsOpen() const { return fp != nullptr || intext; }
    // Whether a read of the open file failed (it then ended there, as at
    // its end); cleared by the next Open and by Close.
    bool ReadFailed() const { return failed; }

    // One line, without its line feed, of at most `len` - 1 characters and a
    // NUL (`line` has room for `len` bytes, `len` at least 1). When `len` - 1
    // characters have been stored the read stops there, consuming nothing
    // further, except that a `len` of 1, where no character fits, consumes
    // the whole line. False only when the end of the file (or nothing open)
    // comes before the first character of a line.
    bool ReadLine(char* line, int len);
    // The same with no limit: the whole physical line.
    bool ReadLine(std::string& line);
    // The whole physical line without a copy: `line` points at it, NUL
    // where its line feed was, valid until the next read; `len` is its
    // length up to its first NUL, and the caller may change those
    // characters. A line that crosses the end of a block is put together in
    // `spill`, which `line` then points into.
    bool ReadLine(char*& line, std::size_t& len, std::string& spill) {
        return (pos < end && LineInBlock(line, len)) || ReadLongLine(line, len, spill);
    }
    // The next word: whitespace (codes 9 to 13 and 32) skipped, then the
    // characters up to the next whitespace or the end of the file. False when
    // no word is left.
    bool ReadWord(std::string& word);

private:
    // Makes at least one character available at `pos`; false at the end.
    bool Fill();
    // A block of at least `size` bytes, kept from the last file when large enough.
    void Room(std::size_t size);
    // A line that ends inside the block, when one does: most lines. The
    // block is ours and the line feed is consumed, so it becomes the line's
    // terminator in place.
    bool LineInBlock(char*& line, std::size_t& len) {
        char* s = block.get() + pos;
        const std::size_t at = NextFeed(pos);
        if (at == end) return false;
        char* nl = block.get() + at;
        *nl = '\0';
        len = static_cast<std::size_t>(nl - s);
        if (nuls) len = std::strlen(s);  // rare: the block holds a NUL
        pos += static_cast<std::size_t>(nl - s) + 1;
        line = s;
        return true;
    }
    // The first line feed of the block at or after `from` (< end), or end.
    std::size_t NextFeed(std::size_t from) const {
        std::size_t w = from >> 6;
        if (const std::uint64_t bits = feeds[w] >> (from & 63))
            return from + static_cast<std::size_t>(std::countr_zero(bits));
        const std::size_t words = (end + 63) >> 6;
        for (++w; w < words; ++w)
            if (feeds[w]) return (w << 6) + static_cast<std::size_t>(std::countr_zero(feeds[w]));
        return end;
    }
    // Marks the line feeds of the block's first `n` bytes in `feeds`.
    void MapFeeds(std::size_t n);
    // ReadLine(line, len, spill) for the rest: the block used up, a line
    // across its end, a last line without a line feed.
    bool ReadLongLine(char*& line, std::size_t& len, std::string& spill);

    std::FILE* fp = nullptr;
    std::string_view text;  // the text being read from memory, what is left of it
    bool intext = false;    // reading from memory
    std::unique_ptr<char[]> block;
    // A bit for each byte of the block (byte i is bit i % 64 of word i / 64),
    // set where it holds a line feed: marked once when the block is filled,
    // so that most lines' ends are found by a shift rather than a search.
    // The bits past the block's end are clear.
    std::unique_ptr<std::uint64_t[]> feeds;
    std::size_t blocksize;  // bytes read at a time
    std::size_t room = 0;   // bytes of the block
    std::size_t pos = 0;  // next character of the block
    std::size_t end = 0;  // end of the characters held
    bool nuls = false;    // the block holds a NUL byte
    bool ended = false;   // Ctrl-Z, end of file or read error met: read no more
    bool failed = false;  // a read error was met
};
