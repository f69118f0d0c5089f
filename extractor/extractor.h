// The extractor's file library: the container records of PACK archives and
// BSP maps, and every routine of the modules Q_FILES, Q_MISC, F_PACK and
// F_BSP. Success is 1 and failure 0 (or no pointer); fatal conditions end
// the process through ProgError with status 5. Every block or string a
// routine returns belongs to the caller, who releases it with QFree.
#pragma once

#include <cstdint>
#include <cstdio>

using Bool = std::int16_t;

// The library's version text, in the log and in the header of PACK files it writes.
inline constexpr const char* LibraryVersion = "0.3 RM-GFX";

// ---------------------------------------------------------------- records

// One 64-byte PACK directory entry, as laid out on disk: a NUL-padded name
// (no terminator when it fills all 56 bytes), then the data's offset and
// size, both little-endian.
struct PACKDirectory {
    char name[56];
    std::uint32_t offset;
    std::uint32_t size;
};
using PACKDirPtr = PACKDirectory*;

// One 8-byte BSP lump directory entry; `offset` counts from the BSP's start.
struct BSPDirectory {
    std::uint32_t offset;
    std::uint32_t size;
};
using BSPDirPtr = BSPDirectory*;

constexpr unsigned long PACKDirEntrySize = 64;
constexpr unsigned long BSPDirEntrySize = 8;

// ---------------------------------------------------------------- Q_FILES

// File types by their first four bytes; ReadMagic tests them in this order.
enum FileMagic {
    MagicReadError = -1,
    MagicOther = 0,
    MagicIWAD = 1,
    MagicPWAD = 2,
    MagicPACK = 3,
    MagicWAD2 = 4,
    MagicBSP29 = 10,
    MagicIDPO = 11,
    MagicIDSP = 12,
    MagicRIFF = 20,
    MagicSND = 21,
    MagicPNM1 = 30,
    MagicPNM2 = 31,
    MagicPNM3 = 32,
    MagicPNM4 = 33,
    MagicPNM5 = 34,
    MagicPNM6 = 35,
    MagicBMP = 36,
    MagicGIF = 37,
    MagicPCX = 38,
    MagicIBSP = 39,
};

// Transfers move at most this many bytes per read or write call.
constexpr unsigned long PieceSize = 32768;

int Exists(const char* path);
// Creates every directory along `path` except the last component.
void CreatePathToFile(const char* path);
// '/' -> '\' in place (ConvertFilePath), '\' -> '/' in place (UNIXify).
char* ConvertFilePath(char* path);
char* UNIXifyFilePath(char* path);
// The part after the last '/' or '\' (a pointer into `path`), or null.
char* GetBaseName(char* path);
const char* GetBaseName(const char* path);
// What follows the last dot when it is 0 to 3 characters without a '\'; else null.
char* GetFileExtension(char* path);
const char* GetFileExtension(const char* path);
// A new string with the extension replaced (or ".newext" appended), or null
// when `oldext` is given and the path's extension is not it (any case).
char* ChangeFileExtension(const char* path, const char* oldext, const char* newext);
// Size of an open file (left at its start); -1 on failure, 0 without a file.
long GetFileSize(FILE* file);
int ReadBytes(FILE* file, void* buffer, unsigned long size);
int WriteBytes(FILE* file, const void* buffer, unsigned long size);
// Copies `size` bytes from the current position of `source` to `dest`.
int CopyBytes(FILE* dest, FILE* source, unsigned long size);
FileMagic ReadMagic(FILE* file);
// Opens `path` for binary reading and reads its magic into *ftype; the file
// is left just after its first four bytes. Null (and MagicReadError) when it
// cannot be opened or holds fewer than four bytes.
FILE* OpenFileReadMagic(const char* path, FileMagic* ftype);

// ---------------------------------------------------------------- Q_MISC

struct ConfigRecord {
    std::int16_t debug;  // 1 enables the log file
};
extern ConfigRecord Config;
extern FILE* logfile;

void MSleep(std::uint16_t msec);
void ProgWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ProgError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OpenLogFile(const char* path);
void CloseLogFile();

// ProgError ends the process through this function (by default std::exit).
// Tests and fuzzers may install one that leaves by other means; should it
// return, the process still ends with the same status.
using ProgExitFn = void (*)(int status);
ProgExitFn SetProgExit(ProgExitFn fn);

void* QMalloc(unsigned long size);
void* QRealloc(void* block, unsigned long size);
void QFree(void* block);
void* QMemDup(const void* block, unsigned long size);
char* QStrDup(const char* string);
char* QStrNCpy(char* dest, const char* src, int n);
// A fixed-size upper-case entry name of exactly `n` bytes from a path's base
// name, cut at its first dot; NUL-padded, unterminated when it fills n.
char* QStrNDupHack(const char* path, int n);

// Selection lists: object numbers, the most recently selected first.
struct SelectionList {
    SelectionList* next;
    std::int16_t objnum;
};
using SelPtr = SelectionList*;

int IsSelected(SelPtr list, std::int16_t objnum);
void SelectObject(SelPtr* list, std::int16_t objnum);
void UnSelectObject(SelPtr* list, std::int16_t objnum);
void ForgetSelection(SelPtr* list);

// ---------------------------------------------------------------- F_BSP

// The lump directory (one entry: the entities lump) of the BSP that starts
// at byte `offset` of `bspfile`; null with *dirsize_r 0 when the file holds
// no readable BSP header there. An IBSP whose version is not 38 is fatal.
BSPDirectory* ReadBSPDirectory(FILE* bspfile, unsigned long offset, unsigned* dirsize_r);
// The same, for a file that stands just after the BSP's magic, read as `magic`.
BSPDirectory* ReadBSPLumps(FILE* bspfile, FileMagic magic, unsigned* dirsize_r);
// Prints the directory as a table with totals; nothing without a stream, a
// directory or an entry.
void DumpBSPDirectory(FILE* outf, BSPDirectory* dir, unsigned dirsize);
// Copies lump `entrynum` (every lump when it is dirsize or more) of the BSP
// at `offset` into entryNN.lmp files under `prefixpath` (null or empty: the
// current directory) and appends their names to Index.txt there. Progress
// goes to `outf` when given. 0 when a file cannot be opened or a lump
// cannot be copied; what was done before stays.
Bool UnBSPFile(FILE* outf, FILE* bspfile, unsigned long offset, BSPDirectory* dir,
               unsigned dirsize, unsigned entrynum, const char* prefixpath);

// ---------------------------------------------------------------- F_PACK

// The directory of the PACK at byte `offset`, every separator in its names
// turned into '\'; null with *dirsize_r 0 when there is no PACK there, its
// directory size is 0 or more than 65535 entries, or the file is cut short.
PACKDirectory* ReadPACKDirectory(FILE* packfile, unsigned long offset, unsigned* dirsize_r);
// The index of the entry whose whole name is `entryname` (any case), else,
// when `entryname` has no directory part, of the first whose base name is;
// `dirsize` when none is. A null directory is fatal.
unsigned FindPACKEntry(PACKDirectory* dir, unsigned dirsize, const char* entryname);
// Prints the directory as a table with totals; nothing without a stream, a
// directory or an entry.
void DumpPACKDirectory(FILE* outf, PACKDirectory* dir, unsigned dirsize);
// Copies entry `entrynum` (every entry when it is dirsize or more) of the
// PACK at `offset` into files named after the entries under `prefixpath`
// (null or empty: the current directory) and appends their names to
// Index.txt there. Progress goes to `outf` when given. 0 when a file cannot
// be opened, data cannot be copied, or an entry name would leave the prefix
// (absolute, with a drive, with a ".." component, or a name the system keeps
// for itself: ReservedNameReason); what was done before
// stays.
Bool UnPACKFile(FILE* outf, FILE* packfile, unsigned long offset, PACKDirectory* dir,
                unsigned dirsize, unsigned entrynum, const char* prefixpath);
// Writing a PACK: the header, then for each entry AddPACKEntry followed by
// exactly `entrysize` bytes of its data, then the directory. *count_r holds
// the bytes written so far, 0 when no PACK is being written.

// Writes the header text at the file's position and starts a new directory.
Bool WritePACKHeader(FILE* packfile, unsigned long* count_r, PACKDirectory** dir_r,
                     unsigned* dirsize_r);
// Appends an entry to the directory; 0 and nothing changed outside a PACK,
// beyond 65535 entries, or when its data would end beyond 4 GB - 1.
Bool AddPACKEntry(FILE* packfile, unsigned long* count_r, PACKDirectory** dir_r,
                  unsigned* dirsize_r, const char* entryname, unsigned long entrysize);
// Fills in the header and writes the directory behind the data; the PACK's
// total length, or 0 on failure. Given a file and an open PACK, it closes
// the PACK (*count_r 0) whether or not the writes succeed.
unsigned long WritePACKDirectory(FILE* packfile, unsigned long* count_r, PACKDirectory* dir,
                                 unsigned dirsize);

// ---------------------------------------------------------------- helpers

// Little-endian numbers of the file formats, independent of the host.
inline std::uint32_t GetLong(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void PutLong(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
// Reads a 32-bit little-endian number at the file's position; 0 on a short read.
int ReadLong(FILE* file, std::uint32_t* value);
// Seeks to an absolute byte offset of any size the system allows; 1 on success.
int SeekTo(FILE* file, unsigned long offset);
// fopen with the path in the operating system's form (OpenStream).
FILE* OpenFile(const char* path, const char* mode);
