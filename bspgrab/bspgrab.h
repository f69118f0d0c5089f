// The routines of the bspgrab command above the file library: the walk over
// a PACK directory and the copy of a map's entities lump into a .ent file.
// They live apart from main so that tests and fuzzers can drive them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "extractor.h"

// Walks a PACK directory on disk one 64-byte entry at a time and stops at
// entries whose base name carries `extension`. The file is neither opened
// nor closed here.
class PACKEntryIterator {
public:
    PACKEntryIterator(FILE* file, unsigned long offset, unsigned long dirsize, const char* ext);
    // 1 with the next matching entry in `current`; 0 when the directory is
    // exhausted. A directory that cannot be read is fatal.
    int More(PACKDirectory& current);

private:
    unsigned long currpos;  // file offset of the next entry to read
    char extension[4];
    // Entries not yet read. Wider than the on-disk count needs, so that an
    // archive of more than 65535 entries is walked whole.
    unsigned long size;
    FILE* packfile;
};

// The drive and directory prefix of a path ("" when it has neither).
std::string CopyFilePath(const char* path);

// Progress lines go to `out`, the reason a map's entities were not written
// to `err`. Both return 0 when a map's entities were not written, else 1
// (an entry that holds no BSP is announced on `out` and is no failure).
int RipPACKEntities(FILE* out, FILE* err, unsigned long diroffset, unsigned long dirsize,
                    FILE* file);
int RipBSPEntities(FILE* out, FILE* err, const char* name, unsigned long offset, FILE* file);

// Writes the entities lump (less its final NUL) of the BSP at `offset` to
// `entfilename`. The file is replaced only when the whole lump was copied;
// on failure an existing file of that name keeps its content and *why,
// when given, tells the reason. 1 on success.
int WriteEntitiesLump(FILE* bspfile, unsigned long offset, const BSPDirectory* dir,
                      const char* entfilename, std::string* why = nullptr);

// The whole command; returns the exit status (fatal errors end the process):
// 1 when a pattern matched nothing, a map's entities were not written or
// the standard output could not be written.
int BspgrabMain(int argc, char** argv);
