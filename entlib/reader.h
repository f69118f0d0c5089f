// The entity file-set reader: the lines of one entity file, or of
// every entity file named in a name-list file (a name given with a leading
// '@'), delivered one at a time as if they were one stream.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "dostext.h"

// Files by name, for a Reader that reads from memory (tests and fuzzing):
// each name opens its text, any other name fails to open.
using TextFiles = std::map<std::string, std::string, std::less<>>;

// Names in a name list that are not read as text files: the reading
// programs hand the Reader one that gets the entities text out of maps and
// archives, which entlib never opens itself. A name may stand for several
// texts (an archive of maps); each is read, announced and named as a
// listed file of its own.
class ListedTexts {
public:
    virtual ~ListedTexts() = default;
    // Whether `name` is read through Open and Next rather than as a file.
    virtual bool Takes(const std::string& name) const = 0;
    // Starts on `name`, which Takes took.
    virtual void Open(const std::string& name) = 0;
    // The next text of the name opened: true with `shown`, the name its
    // progress line shows, and `text`, valid until the next call; false
    // when none is left. What cannot be read is this object's to report.
    virtual bool Next(std::string* shown, std::string_view* text) = 0;
};

class Reader {
public:
    DosTextFile list;         // the name-list file (the '@' form only)
    DosTextFile inp;          // the entity file being read
    std::ostream* outpt;      // receives the progress lines; not owned
    unsigned int inp_opened;  // 1 once a file was opened on `inp`; never reset
    std::string currfile;     // name of the current entity file, as given

    // `name` is an entity file, or with a leading '@' a name-list file. A
    // single file or a list that cannot be opened is reported on standard
    // error as "Bad file: <name>\n" (the list by its own name, without the
    // '@'). Names may be of any length; each is handed to the operating
    // system through OsPath.
    // With `listed`, the names of a name list that it takes are read
    // through it; it must outlive the reader.
    Reader(const char* name, std::ostream& out, ListedTexts* listed = nullptr);
    // The same over `files` instead of the file system; `files` must
    // outlive the reader.
    Reader(const char* name, std::ostream& out, const TextFiles& files);
    // Either, over `files` or the file system when it is null, reading in
    // blocks of `block` bytes (DosTextFile).
    Reader(const char* name, std::ostream& out, const TextFiles* files, std::size_t block);
    // The one-file form over `text`, which must outlive the reader, as if
    // it were a file named `name` that holds it: `name` is never a list.
    Reader(const char* name, std::string_view text, std::ostream& out);
    virtual ~Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // 1 with the next line of the file set in `line` (at most `len` - 1
    // characters and a NUL, the rest of a longer physical line coming back
    // as lines of their own); 0 when no line is left in any file, and on
    // every later call. A `len` below 1 reads nothing and gives 0; a `len`
    // of 1 gives each physical line as an empty line.
    unsigned int Get(char* line, int len);
    // Every physical line whole, without a copy: `line` points at it, valid
    // until the next call, and `len` is its length. The reading programs
    // read millions of lines this way; a line ends at its first NUL, which
    // none of them looks past, and they may change its characters (the
    // field splitter ends fields in place).
    unsigned int Get(char*& line, std::size_t& len) {
        return inp.ReadLine(line, len, spill) ? 1 : GetFromNextFile(line, len);
    }
    unsigned int Get(const char*& line) {
        char* l;
        std::size_t len;
        const unsigned int got = Get(l, len);
        line = l;
        return got;
    }

    // Called by Get after each attempt to open a file from the name list:
    // "Bad file: <name>\n" on standard error when the open failed, otherwise
    // the progress line "<name>\n" on *outpt.
    virtual void NewFile();

    // The files of the set (the list included) that could not be opened, or
    // whose reading failed part way (reported by Get with the same line when
    // it meets the failure): a reading program's report then lacks them.
    unsigned int BadFiles() const { return bad; }

    // Copies the current file name into `dest`, which has room for 256
    // bytes: at most 255 characters and a NUL.
    void FileName(char* dest) const;

private:
    template <class ReadLineFn>
    unsigned int NextLine(ReadLineFn readline);
    unsigned int GetFromNextFile(char*& line, std::size_t& len);
    void Start(const char* name);
    // "Bad file: <name>" on standard error, and counted.
    void Report(const std::string& name);
    // The current file is done: a read that failed is reported, and it is
    // closed.
    void EndFile();
    // Opens `name` on `file`, from `files` when the reader has them.
    bool OpenNamed(DosTextFile& file, const std::string& name);

    const TextFiles* files = nullptr;
    ListedTexts* listed = nullptr;
    bool inlisted = false;  // reading the texts of a name that `listed` took
    std::string spill;      // a line that crossed a block end, for Get(char*&, len)
    std::string listname;   // the name-list file, as given without its '@'
    unsigned int bad = 0;
};

// The loop of every reading program: calls `entry` just after each line of
// the reader's input that begins with '{' (a block opens; `entry` reads it
// on), and passes over every other line outside blocks.
template <class Entry>
void ForEachBlock(Reader& reader, Entry entry) {
    char* line;
    std::size_t len;
    while (reader.Get(line, len))
        if (line[0] == '{') entry();
}
