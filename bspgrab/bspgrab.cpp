#include "bspgrab.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "cli.h"
#include "dirsearch.h"
#include "osfiles.h"
#include "replacefile.h"

PACKEntryIterator::PACKEntryIterator(FILE* file, unsigned long offset, unsigned long dirsize,
                                     const char* ext)
    : currpos(offset), extension{}, size(dirsize / PACKDirEntrySize), packfile(file) {
    for (std::size_t i = 0; i + 1 < sizeof extension && ext[i]; ++i) extension[i] = ext[i];
}

int PACKEntryIterator::More(PACKDirectory& current) {
    while (size != 0) {
        // The caller copies from the same file between two calls, so the
        // position is wherever that copy left it.
        if (!SeekTo(packfile, currpos))
            ProgError("fseek failed in PACKEntryIterator::More (bspgrab)");
        unsigned char raw[PACKDirEntrySize];
        if (!ReadBytes(packfile, raw, sizeof raw))
            ProgError("ReadBytes failed in PACKEntryIterator::More (bspgrab)");
        std::memcpy(current.name, raw, sizeof current.name);
        current.offset = GetLong(raw + 56);
        current.size = GetLong(raw + 60);
        currpos += PACKDirEntrySize;
        --size;

        char name[sizeof current.name + 1];
        std::memcpy(name, current.name, sizeof current.name);
        name[sizeof current.name] = '\0';
        const char* ext = GetFileExtension(GetBaseName(name));
        if (ext && std::strcmp(ext, extension) == 0) return 1;
    }
    return 0;
}

std::string CopyFilePath(const char* path) {
    PathParts parts = fnsplit(path);
    return parts.drive + parts.dir;
}

int RipPACKEntities(FILE* out, FILE* err, unsigned long diroffset, unsigned long dirsize,
                    FILE* file) {
    PACKEntryIterator entries(file, diroffset, dirsize, "bsp");
    PACKDirectory entry;
    int allwritten = 1;
    while (entries.More(entry)) {
        char name[sizeof entry.name + 1];
        std::memcpy(name, entry.name, sizeof entry.name);
        name[sizeof entry.name] = '\0';
        if (!RipBSPEntities(out, err, GetBaseName(name), entry.offset, file)) allwritten = 0;
    }
    return allwritten;
}

namespace {

void Put(FILE* out, const std::string& line) {
    std::fputs(line.c_str(), out);
    cli::Noted(out);
}

// Blocks of the library released however the scope is left, so that a
// fatal error raised inside by an exit point that unwinds leaks nothing.
struct QFreer {
    void operator()(void* block) const { QFree(block); }
};
template <class T>
using QBlock = std::unique_ptr<T, QFreer>;

}  // namespace

int RipBSPEntities(FILE* out, FILE* err, const char* name, unsigned long offset, FILE* file) {
    QBlock<char> entname(ChangeFileExtension(name, nullptr, "ent"));
    FileMagic magic = MagicReadError;
    if (SeekTo(file, offset)) magic = ReadMagic(file);
    bool isbsp = magic == MagicBSP29 || magic == MagicIBSP;
    // The progress line in one write, its failure noted before later calls
    // change errno.
    Put(out,
        "   writing to: " + std::string(entname.get()) + (isbsp ? "\n" : "  urrk, not BSP \n"));
    // An entry that only bears a map's name is announced above and is no
    // map whose entities went missing.
    if (!isbsp) return 1;

    unsigned count = 0;
    QBlock<BSPDirectory> dir(ReadBSPLumps(file, magic, &count));
    std::string why = "the map's header is cut short";
    if (dir && WriteEntitiesLump(file, offset, dir.get(), entname.get(), &why)) return 1;
    Put(out, "   entities not written\n");
    std::fputs(cli::Message("bspgrab", entname.get(), "not written: " + why).c_str(), err);
    return 0;
}

int WriteEntitiesLump(FILE* bspfile, unsigned long offset, const BSPDirectory* dir,
                      const char* entfilename, std::string* why) {
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return 0;
    };
    if (!bspfile || !dir) return fail("no map");
    // The lump's last byte is the NUL that ends the text and is not copied,
    // so only the bytes before it need to lie inside the file; an empty lump
    // gives an empty file wherever it points.
    // In 64 bits: an unsigned long has 32 on Windows, where the sum of two
    // 32-bit offsets would wrap around to a place inside the file.
    const std::uint64_t start = std::uint64_t{offset} + dir[0].offset;
    unsigned long size = dir[0].size ? dir[0].size - 1 : 0;
    if (size != 0) {
        if (!SeekFile(bspfile, 0, SEEK_END)) return fail(std::strerror(errno));
        const std::int64_t filesize = TellFile(bspfile);
        if (filesize < 0) return fail(std::strerror(errno));
        if (start > static_cast<std::uint64_t>(filesize) ||
            size > static_cast<std::uint64_t>(filesize) - start)
            return fail("the entities lump lies outside the file");
    }
    // A .ent written again is the user's file: where a rename would break
    // its links or its folder may not be written, it is written in place.
    ReplaceFile ent;
    if (!ent.Open(entfilename, {.mode = ReplaceFile::Edit}))
        return fail(std::strerror(ent.error()));
    if (size != 0 && (!SeekFile(bspfile, static_cast<std::int64_t>(start), SEEK_SET) ||
                      !CopyBytes(ent.file(), bspfile, size))) {
        std::string reason = std::ferror(ent.file()) ? std::strerror(errno)
                                                     : "the entities lump cannot be read";
        ent.Abandon();
        return fail(reason);
    }
    if (!ent.Commit()) return fail(std::strerror(ent.error()));
    return 1;
}

namespace {

const char* const Banner =
    "Entity Extractor by the enttools developers\n"
    "  Code almost entirely based on the library author's KAM\n";

const char* const Usage =
    "\n  Usage:  bspgrab <name>.pak|bsp\n"
    "    Writes entities to files bspname.ent for each bspfile\n"
    "    Drive, path and wildcards OK in <name>\n"
    "    Currently supports Quake, Quake2 and Hexen2\n";

const std::string Help = std::string(Banner) + Usage;
const cli::Program Program = {"bspgrab", Help};

bool IsPack(const char* pattern) {
    const char* ext = GetFileExtension(pattern);
    return ext && std::strcmp(ext, "pak") == 0;
}

// Extracts every map that `pattern` reaches; 0 when one was not written or
// nothing matched.
int Extract(const char* pattern) {
    bool packmode = IsPack(pattern);
    std::string dirname = CopyFilePath(pattern);
    ffblk blk;
    int r = findfirst(pattern, &blk, 0);
    if (r != 0) {
        std::fputs(cli::Message(Program.name, pattern, "no file matches").c_str(), stderr);
        return 0;
    }
    int allwritten = 1;
    for (; r == 0; r = findnext(&blk)) {
        std::string currfile = dirname + blk.ff_name;
        Put(stdout, "\n  Extracting entities from:  " + currfile + "\n");
        FileMagic ftype;
        FILE* file = OpenFileReadMagic(currfile.c_str(), &ftype);
        if (!file) ProgError("File not found (%s)", currfile.c_str());
        int written;
        if (packmode) {
            if (ftype != MagicPACK) ProgError("File is not a PACK file (%s)", currfile.c_str());
            std::uint32_t diroffset, dirsize;
            if (!ReadLong(file, &diroffset) || !ReadLong(file, &dirsize))
                ProgError("PACK header too short (%s)", currfile.c_str());
            written = RipPACKEntities(stdout, stderr, diroffset, dirsize, file);
        } else {
            if (ftype != MagicBSP29 && ftype != MagicIBSP)
                ProgError("File is not a BSP file (%s)", currfile.c_str());
            written = RipBSPEntities(stdout, stderr, currfile.c_str(), 0, file);
        }
        std::fclose(file);
        if (!written) allwritten = 0;
    }
    return allwritten;
}

}  // namespace

int BspgrabMain(int argc, char** argv) {
    WriteStandardOutputByLine();
    int status = cli::Success;
    for (int i = 1; i < argc; ++i)
        if (cli::AnswerInfo(argv[i], Program, stdout, stderr, &status)) return status;
    Put(stdout, Banner);
    if (argc < 2) {
        Put(stdout, Usage);
        return cli::Finish(stdout, stderr, Program.name, status);
    }
    // The shell may have expanded a pattern into many names: every argument
    // is checked before any map is read, so a bad one writes nothing.
    for (int i = 1; i < argc; ++i) {
        const char* ext = GetFileExtension(argv[i]);
        if (!IsPack(argv[i]) && !(ext && std::strcmp(ext, "bsp") == 0))
            ProgError("extension .pak or .bsp is required");
    }
    for (int i = 1; i < argc; ++i)
        if (!Extract(argv[i])) status = cli::Failure;
    return cli::Finish(stdout, stderr, Program.name, status);
}
