// Bytes of files in memory: a whole file, or a range of an open one; and the
// text of a system error number, for the messages of failed reads.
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
