// File services of the operating system that the extractor's routines need
// beyond standard C: 64-bit positions in streams, directory creation and the
// local calendar time. Paths are taken as typed ('\' is a separator).
#pragma once

#include <cstdint>
#include <cstdio>

// Moves a stream to `offset` counted from `whence` (SEEK_SET, SEEK_CUR,
// SEEK_END); true on success.
bool SeekFile(FILE* file, std::int64_t offset, int whence);
// The stream's position, or -1.
std::int64_t TellFile(FILE* file);
// Creates one directory with the usual permissions; false when it cannot
// (it may already exist).
bool MakeDirectory(const char* path);
// The local calendar time as 24 characters ("Sun Dec 13 05:55:00 2026")
// and a NUL; false when the system cannot give it.
bool LocalTimeText(char (&stamp)[25]);
