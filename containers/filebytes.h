// Bytes of files in memory: a whole file, or a range of an open one; a range
// copied from one open file to another; and the text of a system error
// number, for the messages of failed reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The text of a system error number; a read that failed without one (0) is
// an input/output error.
std::string SystemError(int error);

// The whole file `path` into `bytes`. False, with `error` ("cannot read:
// ..."), when it cannot be opened or read whole.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// `size` bytes at `at` of an open file into `bytes`. False, with `error`
// ("cannot read: ..."), when the file cannot be read there.
bool ReadRange(FILE* file, std::uint64_t at, std::uint64_t size, std::string* bytes,
               std::string* error);

// `size` bytes of `from` (named `fromname` in messages) at `at`, written at
// the current position of `to` (named `toname`), in pieces. False, with
// `who` naming the side that failed and `error` ("cannot read: ...",
// "cannot write: ...", or "changed while it was read" for a file that ends
// too soon) set.
bool CopyRange(FILE* from, const std::string& fromname, std::uint64_t at, std::uint64_t size,
               FILE* to, const std::string& toname, std::string* who, std::string* error);
