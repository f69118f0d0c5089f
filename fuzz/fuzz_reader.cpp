// The Reader over arbitrary file bytes: the one-file form and the '@'
// name-list form, each read through every line form (whole lines in place
// with their length, in place alone, lines of a limit taken from the
// input), in blocks of a size taken from the input, from memory or from
// files on disk.
//
// Input: a length byte (len = byte - 2, so that 1, 0 and negative lengths
// come up), a flags byte (bit 0: the list form; bit 1: padding; bit 2: the
// list text from the input rather than the one name; bits 3 to 6: the
// block size, from a table whose last entry is the programs' 64 KiB; bit
// 7: the files on disk, read through DosTextFile::Open, rather than from
// memory), the padding's shortfall and fill bytes, the list text's length,
// then the list text and the entity file's bytes. With the padding, the
// entity bytes start a few bytes before the end of the reader's first
// block, where carriage returns, line feeds and a Ctrl-Z are handled
// across two blocks; a small block puts many block edges in a short input.
//
// Every line, progress line and "Bad file" message is held against a model
// of the documented rules: DOS text (carriage returns dropped, Ctrl-Z ends
// the file), lines cut at line feeds, long lines cut into pieces of
// limit - 1 characters, list names split at whitespace.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "reader.h"

namespace {

constexpr char kEntityName[] = "a";  // the entity file, in the input's directory
constexpr char kListName[] = "l";    // the name list, beside it

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string DosText(std::string_view raw) {
    std::string text(raw.substr(0, raw.find('\x1a')));
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct PhysicalLine {
    std::string_view text;
    bool lf;  // ended by a line feed, not by the end of the file
};

std::vector<PhysicalLine> PhysicalLines(std::string_view text) {
    std::vector<PhysicalLine> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
        lines.push_back({text.substr(start, nl - start), true});
    if (start < text.size()) lines.push_back({text.substr(start), false});
    return lines;
}

// The lines that Get delivers for one file: whole lines for the string
// form (limit 0); otherwise pieces of at most `limit` characters, a piece
// of exactly `limit` leaving its line's line feed to come as an empty line.
// With room for no character at all (`nochar`), each line comes back empty.
void AppendLines(const std::string& dostext, std::size_t limit, bool nochar, std::vector<std::string>& out) {
    for (const PhysicalLine& l : PhysicalLines(dostext)) {
        if (limit == 0) {
            out.emplace_back(nochar ? std::string_view() : l.text);
            continue;
        }
        std::size_t at = 0;
        for (; l.text.size() - at >= limit; at += limit) out.emplace_back(l.text.substr(at, limit));
        if (l.lf || at < l.text.size()) out.emplace_back(l.text.substr(at));
    }
}

struct Files {
    std::string entity;  // raw bytes of each file
    std::string list;
};

struct Expected {
    std::vector<std::string> lines;
    std::string progress;  // on the Reader's progress stream
    std::string errors;    // on standard error
    unsigned bad = 0;      // files that could not be opened
};

Expected Model(const Files& files, bool listform, std::size_t limit, bool nochar) {
    Expected e;
    auto take = [&](const std::string& raw) {
        std::string text = DosText(raw);
        AppendLines(text, limit, nochar, e.lines);
    };
    if (!listform) {
        take(files.entity);
        return e;
    }
    const std::string listtext = DosText(files.list);
    std::size_t i = 0;
    for (;;) {
        while (i < listtext.size() && IsBlank(listtext[i])) ++i;
        if (i == listtext.size()) break;
        std::size_t j = i;
        while (j < listtext.size() && !IsBlank(listtext[j])) ++j;
        const std::string word = listtext.substr(i, j - i);
        i = j;
        // The system sees the name up to its first NUL.
        const std::string opened = word.substr(0, word.find('\0'));
        if (opened == kEntityName || opened == kListName) {
            e.progress += word + "\n";
            take(opened == kEntityName ? files.entity : files.list);
        } else {
            e.errors += "Bad file: " + word + "\n";
            ++e.bad;
        }
    }
    return e;
}

enum class Form { Whole, InPlace, Limited };

// Reads the whole file set through one line form, Get(char*&, len),
// Get(const char*&) or Get(char*, len), and holds the result against the
// model.
// Reads the file set from `texts`, or from the files of the working
// directory when it is null, in blocks of `block` bytes.
void ReadAll(const Files& files, const TextFiles* texts, std::size_t block, bool listform, Form form,
             int len) {
    const bool whole = form != Form::Limited;
    std::ostringstream progress;
    std::stringbuf errors;
    fuzz::Redirect cerr(std::cerr, &errors);
    const std::string name = listform ? std::string("@") + kListName : kEntityName;
    Reader reader(name.c_str(), progress, texts, block);

    if (!whole && len < 1) {
        // Nothing is read and the buffer is not touched.
        char canary = '#';
        fuzz::Check(reader.Get(&canary, len) == 0 && canary == '#', "Reader::Get: length below 1");
        return;
    }
    const std::size_t limit = whole ? 0 : static_cast<std::size_t>(len) - 1;
    const Expected want = Model(files, listform, limit, !whole && len == 1);

    // The line buffer is a block of exactly `len` bytes, as the contract
    // allows, so that any write past it is reported.
    std::unique_ptr<char[]> buf(whole ? nullptr : new char[static_cast<std::size_t>(len)]);
    char* line = nullptr;
    std::size_t linelen = 0;
    const char* inplace = nullptr;
    auto get = [&] {
        switch (form) {
            case Form::Whole: return reader.Get(line, linelen);
            case Form::InPlace: return reader.Get(inplace);
            default: return reader.Get(buf.get(), len);
        }
    };

    std::size_t n = 0;
    // FileName's destination is the 256 bytes its contract asks for.
    std::unique_ptr<char[]> current(new char[256]);
    while (get()) {
        fuzz::Check(n < want.lines.size(), "Reader::Get: more lines than the file set holds");
        reader.FileName(current.get());
        const std::size_t k = std::min<std::size_t>(reader.currfile.size(), 255);
        fuzz::Check(std::memcmp(current.get(), reader.currfile.data(), k) == 0 && current[k] == '\0',
                    "Reader::FileName: the current name, cut at 255 characters");
        const std::string& w = want.lines[n++];
        if (form == Form::Whole) {
            // In place with its length, which ends at the first NUL.
            fuzz::Check(std::strlen(line) == linelen && std::string_view(line, linelen) == std::string_view(w).substr(0, w.find('\0')),
                        "Reader::Get: a line in place differs from the model");
        } else if (form == Form::InPlace) {
            // In place, a line ends at its first NUL.
            fuzz::Check(inplace && std::string_view(inplace) == std::string_view(w).substr(0, w.find('\0')),
                        "Reader::Get: a line in place differs from the model");
        } else {
            // The piece may hold NULs: compare its bytes and its terminator.
            fuzz::Check(std::memcmp(buf.get(), w.data(), w.size()) == 0 && buf[w.size()] == '\0',
                        "Reader::Get: a line differs from the model");
        }
    }
    fuzz::Check(n == want.lines.size(), "Reader::Get: fewer lines than the file set holds");
    fuzz::Check(get() == 0, "Reader::Get: a line after the end");
    fuzz::Check(progress.str() == want.progress, "Reader: progress lines");
    fuzz::Check(errors.str() == want.errors, "Reader: Bad file messages");
    fuzz::Check(reader.BadFiles() == want.bad, "Reader: files not read counted");
}

// Block sizes around the edges of the reader's machinery (one byte, the
// 64-byte words of its line feed map), and last the programs' own, whose
// edges need inputs of 64 KiB: the fuzzer runs a few hundred times faster
// on small ones.
constexpr std::size_t kBlocks[16] = {64, 1, 2, 3, 4, 5, 7, 8, 15, 16, 31, 63, 65, 127, 200,
                                     DosTextFile::kBlock};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const int len = static_cast<int>(in.Byte()) - 2;
    const std::uint8_t flags = in.Byte();
    const std::size_t shortfall = in.Byte();
    const char fill = static_cast<char>(in.Byte());
    const std::size_t listlen = in.Byte();

    const bool listform = flags & 1;
    Files files;
    if (flags & 4) {
        files.list = std::string(in.Take(listlen));
        // Names stay inside the input's directory: no separators, so no
        // path can reach a device or a file of the machine.
        for (char& c : files.list)
            if (c == '/' || c == '\\') c = '_';
    } else {
        files.list = kEntityName;
    }
    const std::size_t block = kBlocks[flags >> 3 & 15];
    if (flags & 2) files.entity.assign(block - shortfall % (block + 1), fill);
    files.entity += in.Rest();

    const TextFiles texts = {{kEntityName, files.entity}, {kListName, files.list}};
    const TextFiles* from = &texts;
    std::unique_ptr<fuzz::TempDir> dir;
    std::unique_ptr<fuzz::ScopedChdir> here;
    if (flags & 0x80) {
        // On disk, in a directory of the input's own that holds nothing
        // else: every other name fails to open there, as in memory.
        dir = std::make_unique<fuzz::TempDir>();
        fuzz::WriteFile(*dir / kEntityName, files.entity);
        fuzz::WriteFile(*dir / kListName, files.list);
        here = std::make_unique<fuzz::ScopedChdir>(dir->path());
        from = nullptr;
    }
    ReadAll(files, from, block, listform, Form::Whole, 0);
    ReadAll(files, from, block, listform, Form::InPlace, 0);
    ReadAll(files, from, block, listform, Form::Limited, len);
    return 0;
}
