#include "reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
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

Reader::Reader(const char* name, std::string_view text, std::ostream& out)
    : outpt(&out), inp_opened(1), currfile(name ? name : "") {
    inp.OpenText(text);
}

void Reader::Start(const char* name) {
    if (!name) name = "";
    if (name[0] == '@') {
        OpenNamed(list, name + 1);  // a list that fails is not reported
    } else {
        currfile = name;
        if (OpenNamed(inp, currfile)) {
            inp_opened = 1;
        } else {
            std::cerr << "Bad file: " << currfile << '\n';
        }
    }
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
    if (inp_opened == 1) inp.Close();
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
            inp.Close();  // a text without any line
            continue;
        }
        if (!list.ReadWord(currfile)) return 0;
        if (listed && listed->Takes(currfile)) {
            listed->Open(currfile);
            inlisted = true;
            continue;
        }
        const bool opened = OpenNamed(inp, currfile);
        NewFile();
        if (!opened) continue;  // skipped
        inp_opened = 1;
        if (readline()) return 1;
        inp.Close();  // a file without any line
    }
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
