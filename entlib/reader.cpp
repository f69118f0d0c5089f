#include "reader.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <system_error>

#include "dirsearch.h"

// ---- Reader --------------------------------------------------------------

Reader::Reader(const char* name, std::ostream& out, ListedTexts* names)
    : outpt(&out), inp_opened(0), listed(names) {
    Start(name);
}

Reader::Reader(const char* name, std::ostream& out, const TextFiles& texts)
    : outpt(&out), inp_opened(0), files(&texts) {
    Start(name);
}

Reader::Reader(const char* name, std::ostream& out, const TextFiles* texts, std::size_t block)
    : list(block), inp(block), outpt(&out), inp_opened(0), files(texts) {
    Start(name);
}

Reader::Reader(const char* name, std::string_view text, std::ostream& out)
    : outpt(&out), inp_opened(1), currfile(name ? name : "") {
    inp.OpenText(text);
}

void Reader::Start(const char* name) {
    if (!name) name = "";
    if (name[0] == '@') {
        // A list that cannot be read would otherwise leave the report short
        // of its files without a word.
        listname = name + 1;
        if (!OpenNamed(list, listname)) Report(listname);
    } else {
        currfile = name;
        if (OpenNamed(inp, currfile)) {
            inp_opened = 1;
        } else {
            Report(currfile);
        }
    }
}

void Reader::Report(const std::string& name) {
    std::cerr << "Bad file: " << name << '\n';
    ++bad;
}

void Reader::EndFile() {
    if (inp.ReadFailed()) Report(currfile);
    if (inp_opened == 1) inp.Close();
}

bool Reader::OpenNamed(DosTextFile& file, const std::string& name) {
    if (!files) return file.Open(OsPath(name.c_str()).c_str());
    file.Close();
    const auto it = files->find(std::string_view(name.c_str()));  // as the system sees it: up to a NUL
    if (it == files->end()) return false;
    file.OpenText(it->second);
    return true;
}

template <class ReadLineFn>
unsigned int Reader::NextLine(ReadLineFn readline) {
    if (readline()) return 1;
    EndFile();
    for (;;) {
        if (inlisted) {
            std::string_view text;
            if (!listed->Next(&currfile, &text)) {
                inlisted = false;
                continue;
            }
            inp.OpenText(text);
            NewFile();
            inp_opened = 1;
            if (readline()) return 1;
            EndFile();  // a text without any line
            continue;
        }
        if (!list.ReadWord(currfile)) break;
        if (listed && listed->Takes(currfile)) {
            listed->Open(currfile);
            inlisted = true;
            continue;
        }
        const bool opened = OpenNamed(inp, currfile);
        NewFile();
        if (!opened) {  // skipped
            ++bad;
            continue;
        }
        inp_opened = 1;
        if (readline()) return 1;
        EndFile();  // a file without any line, or one whose reading failed
    }
    if (list.ReadFailed()) {
        Report(listname);
        list.Close();
    }
    return 0;
}

unsigned int Reader::Get(char* line, int len) {
    if (len < 1) return 0;
    return NextLine([&] { return inp.ReadLine(line, len); });
}

unsigned int Reader::GetFromNextFile(char*& line, std::size_t& len) {
    return NextLine([&] { return inp.ReadLine(line, len, spill); });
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
