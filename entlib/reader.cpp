#include "reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "dirsearch.h"

namespace {

inline bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char kCtrlZ = 0x1A;

}  // namespace

// ---- DosTextFile ---------------------------------------------------------

bool DosTextFile::Open(const char* ospath) {
    Close();
    std::error_code ec;
    if (std::filesystem::is_directory(ospath, ec)) return false;
    fp = std::fopen(ospath, "rb");
    if (!fp) return false;
    // The file is read in blocks of our own; the stream needs no buffer.
    std::setvbuf(fp, nullptr, _IONBF, 0);
    if (!block) block = std::make_unique_for_overwrite<char[]>(kBlock);  // filled by reads
    pos = end = 0;
    ended = false;
    return true;
}

void DosTextFile::Close() {
    if (fp) std::fclose(fp);
    fp = nullptr;
    pos = end = 0;
    ended = true;
}

bool DosTextFile::Fill() {
    while (pos == end) {
        if (!fp || ended) return false;
        char* b = block.get();
        std::size_t n = std::fread(b, 1, kBlock, fp);
        if (n == 0) {  // end of file or read error
            ended = true;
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
        pos = 0;
        end = n;
    }
    return true;
}

bool DosTextFile::ReadLine(char* line, int len) {
    if (len < 1 || !Fill()) return false;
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

bool DosTextFile::ReadLongLine(const char*& line, std::string& spill) {
    if (!Fill()) return false;
    if (LineInBlock(line)) return true;  // the block had been used up
    ReadLine(spill);                     // across block ends, or to the end of the file
    line = spill.c_str();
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

// ---- Reader --------------------------------------------------------------

Reader::Reader(const char* name, std::ostream& out) : outpt(&out), inp_opened(0) {
    if (!name) name = "";
    if (name[0] == '@') {
        list.Open(OsPath(name + 1).c_str());  // a list that fails is not reported
    } else {
        currfile = name;
        if (inp.Open(OsPath(name).c_str())) {
            inp_opened = 1;
        } else {
            std::cerr << "Bad file: " << currfile << '\n';
        }
    }
}

template <class ReadLineFn>
unsigned int Reader::NextLine(ReadLineFn readline) {
    if (readline()) return 1;
    if (inp_opened == 1) inp.Close();
    while (list.ReadWord(currfile)) {
        const bool opened = inp.Open(OsPath(currfile.c_str()).c_str());
        NewFile();
        if (!opened) continue;  // skipped
        inp_opened = 1;
        if (readline()) return 1;
        inp.Close();  // a file without any line
    }
    return 0;
}

unsigned int Reader::Get(char* line, int len) {
    if (len < 1) return 0;
    return NextLine([&] { return inp.ReadLine(line, len); });
}

unsigned int Reader::Get(std::string& line) {
    return NextLine([&] { return inp.ReadLine(line); });
}

unsigned int Reader::GetFromNextFile(const char*& line) {
    return NextLine([&] { return inp.ReadLine(line, spill); });
}

void Reader::NewFile() {
    if (!inp.IsOpen())
        std::cerr << "Bad file: " << currfile << '\n';
    else
        *outpt << currfile << '\n';
}

void Reader::FileName(char* dest) const {
    if (!dest) return;
    const std::size_t n = std::min<std::size_t>(currfile.size(), 255);
    std::memcpy(dest, currfile.data(), n);
    dest[n] = '\0';
}
