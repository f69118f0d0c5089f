// Where `entities` writes: standard output, or the file that -o names,
// written as its kind asks.
//   - "-", and a name of one of the process's open descriptors
//     (/dev/stdout, /dev/fd/N), are written through that descriptor, so that
//     `-o /dev/stdout >> log` appends to the log as the shell set it up.
//   - A device, a FIFO or a socket is opened and written as it is, as cat
//     would: there is nothing to replace.
//   - Any other name is a file, written whole or not at all: the bytes go
//     to a temporary file that replaces it only at Commit.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "osfiles.h"
#include "replacefile.h"

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts writing to `path`. False, with `error` set, when it cannot be.
    bool Open(const std::string& path, std::string* error);
    // The file that writing to `path` reaches, known before Open; false
    // for a file that does not exist yet.
    static bool TargetId(const std::string& path, FileId* id);
    bool Write(std::string_view bytes, std::string* error);
    // Ends the output: the file replaced, or the stream flushed. False,
    // with `error` set, on failure; a file is then left as it was.
    bool Commit(std::string* error);
    // Whether the bytes reach the target as they are written, so that a
    // failure part way leaves part of them there.
    bool Direct() const { return !replacing; }

private:
    FILE* stream = nullptr;  // where Write puts the bytes
    bool owned = false;      // closed by this object
    bool replacing = false;
    ReplaceFile file;
};
