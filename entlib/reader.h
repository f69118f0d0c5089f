// The entity file-set reader: the lines of one entity file, or of
// every entity file named in a name-list file (a name given with a leading
// '@'), delivered one at a time as if they were one stream.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

// A file read as DOS text, in large blocks through a buffer of its own:
// every carriage return (0x0D) is dropped, and a Ctrl-Z byte (0x1A) ends the
// file (nothing after it is read). A read error ends the file as its end
// would. The block is taken at the first open and kept for later files.
class DosTextFile {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;

    DosTextFile() = default;
    ~DosTextFile() { Close(); }
    DosTextFile(const DosTextFile&) = delete;
    DosTextFile& operator=(const DosTextFile&) = delete;

    // Opens `ospath` (a path already in the operating system's form) for
    // reading, closing any file open before. A directory does not open.
    bool Open(const char* ospath);
    void Close();
    bool IsOpen() const { return fp != nullptr; }

    // One line, without its line feed, of at most `len` - 1 characters and a
    // NUL (`line` has room for `len` bytes, `len` at least 1). When `len` - 1
    // characters have been stored the read stops there, consuming nothing
    // further. False only when the end of the file (or nothing open) comes
    // before the first character of a line.
    bool ReadLine(char* line, int len);
    // The same with no limit: the whole physical line.
    bool ReadLine(std::string& line);
    // The whole physical line without a copy: `line` points at it, NUL
    // where its line feed was, valid until the next read. A line that
    // crosses the end of a block is put together in `spill`, which `line`
    // then points into.
    bool ReadLine(const char*& line, std::string& spill) {
        return (pos < end && LineInBlock(line)) || ReadLongLine(line, spill);
    }
    // The next word: whitespace (codes 9 to 13 and 32) skipped, then the
    // characters up to the next whitespace or the end of the file. False when
    // no word is left.
    bool ReadWord(std::string& word);

private:
    // Makes at least one character available at `pos`; false at the end.
    bool Fill();
    // A line that ends inside the block, when one does: most lines. The
    // block is ours and the line feed is consumed, so it becomes the line's
    // terminator in place.
    bool LineInBlock(const char*& line) {
        char* s = block.get() + pos;
        char* nl = static_cast<char*>(std::memchr(s, '\n', end - pos));
        if (!nl) return false;
        *nl = '\0';
        pos += static_cast<std::size_t>(nl - s) + 1;
        line = s;
        return true;
    }
    // ReadLine(line, spill) for the rest: the block used up, a line across
    // its end, a last line without a line feed.
    bool ReadLongLine(const char*& line, std::string& spill);

    std::FILE* fp = nullptr;
    std::unique_ptr<char[]> block;
    std::size_t pos = 0;  // next character of the block
    std::size_t end = 0;  // end of the characters held
    bool ended = false;   // Ctrl-Z, end of file or read error met: read no more
};

class Reader {
public:
    DosTextFile list;         // the name-list file (the '@' form only)
    DosTextFile inp;          // the entity file being read
    std::ostream* outpt;      // receives the progress lines; not owned
    unsigned int inp_opened;  // 1 once a file was opened on `inp`; never reset
    std::string currfile;     // name of the current entity file, as given

    // `name` is an entity file, or with a leading '@' a name-list file. A
    // single file that cannot be opened is reported on standard error as
    // "Bad file: <name>\n". Names may be of any length; each is handed to
    // the operating system through OsPath.
    Reader(const char* name, std::ostream& out);

    // 1 with the next line of the file set in `line` (at most `len` - 1
    // characters and a NUL, the rest of a longer physical line coming back
    // as lines of their own); 0 when no line is left in any file, and on
    // every later call. A `len` below 1 reads nothing and gives 0.
    unsigned int Get(char* line, int len);
    // The same rules with no length limit: every physical line whole.
    unsigned int Get(std::string& line);
    // Every physical line whole, without a copy: `line` points at it, valid
    // until the next call. The census programs read millions of lines this
    // way; a line ends at its first NUL, which none of them looks past.
    unsigned int Get(const char*& line) { return inp.ReadLine(line, spill) ? 1 : GetFromNextFile(line); }

    // Called by Get after each attempt to open a file from the name list:
    // "Bad file: <name>\n" on standard error when the open failed, otherwise
    // the progress line "<name>\n" on *outpt.
    virtual void NewFile();

    // Copies the current file name into `dest`, which has room for 256
    // bytes: at most 255 characters and a NUL.
    void FileName(char* dest) const;

private:
    template <class ReadLineFn>
    unsigned int NextLine(ReadLineFn readline);
    unsigned int GetFromNextFile(const char*& line);

    std::string spill;  // a line that crossed a block end, for Get(const char*&)
};
