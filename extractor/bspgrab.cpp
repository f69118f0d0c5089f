/*
 * Extracts the entities text of BSP maps into .ent files, from .bsp files matched by a wildcard or
 * from the .bsp entries of matched PACK archives. BspgrabMain opens each match and checks its
 * magic; a PACK goes to RipPACKEntities, whose PACKEntryIterator walks the directory and yields
 * entries ending in "bsp", and each map, whether standalone at offset 0 or inside a PACK at its
 * entry's offset, goes to RipBSPEntities. That reads the map's lump directory and has
 * WriteEntitiesLump copy the entities lump through ReplaceWithCopy, which fills a temporary file
 * and renames it over the target. Any fatal condition ends the whole run through ProgError.
 */
#include "bspgrab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "dirsearch.h"

PACKEntryIterator::PACKEntryIterator(FILE* file, unsigned long offset, unsigned long dirsize,
                                     const char* ext)
    : currpos(offset), extension{}, size(dirsize / PACKDirEntrySize), packfile(file) {
    // `extension` starts zeroed and takes at most all but its last byte, so it is always
    // terminated; a longer `ext` is cut.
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
        // The two numbers follow the 56-byte name and are decoded byte by byte, so the host's byte
        // order does not matter.
        current.offset = GetLong(raw + 56);
        current.size = GetLong(raw + 60);
        currpos += PACKDirEntrySize;
        --size;

        // A name that fills all 56 bytes has no NUL, so it is copied into a buffer one byte longer
        // before any string routine sees it.
        char name[sizeof current.name + 1];
        std::memcpy(name, current.name, sizeof current.name);
        name[sizeof current.name] = '\0';
        const char* ext = GetFileExtension(GetBaseName(name));
        // strcmp makes the match case-sensitive: an entry ending in ".BSP" is skipped.
        if (ext && std::strcmp(ext, extension) == 0) return 1;
    }
    return 0;
}

std::string CopyFilePath(const char* path) {
    PathParts parts = fnsplit(path);
    // findfirst reports base names only, so this prefix is joined to each of them to rebuild a
    // usable path.
    return parts.drive + parts.dir;
}

void RipPACKEntities(FILE* out, unsigned long diroffset, unsigned long dirsize, FILE* file) {
    PACKEntryIterator entries(file, diroffset, dirsize, "bsp");
    PACKDirectory entry;
    while (entries.More(entry)) {
        char name[sizeof entry.name + 1];
        std::memcpy(name, entry.name, sizeof entry.name);
        name[sizeof entry.name] = '\0';
        // Only the base name is passed, so each map's .ent is named after the map alone;
        // entry.offset is where that BSP starts within the PACK file.
        RipBSPEntities(out, GetBaseName(name), entry.offset, file);
    }
}

namespace {

// Blocks of the library released however the scope is left, so that a
// fatal error raised inside by an exit point that unwinds leaks nothing.
struct QFreer {
    void operator()(void* block) const { QFree(block); }
};
template <class T>
using QBlock = std::unique_ptr<T, QFreer>;

}  // namespace

void RipBSPEntities(FILE* out, const char* name, unsigned long offset, FILE* file) {
    // A null old extension means the extension is replaced or ".ent" appended, with no check of
    // what it was.
    QBlock<char> entname(ChangeFileExtension(name, nullptr, "ent"));
    std::fprintf(out, "   writing to: %s", entname.get());
    FileMagic magic = MagicReadError;
    // A failed seek leaves MagicReadError, which is reported as not a BSP.
    if (SeekTo(file, offset)) magic = ReadMagic(file);
    bool isbsp = magic == MagicBSP29 || magic == MagicIBSP;
    std::fputs(isbsp ? "\n" : "  urrk, not BSP \n", out);

    unsigned count = 0;
    QBlock<BSPDirectory> dir(ReadBSPDirectory(file, offset, &count));
    // The "not written" line follows only a real BSP, so a non-BSP gets just the one message
    // above.
    if (!WriteEntitiesLump(file, offset, dir.get(), entname.get()) && isbsp)
        std::fputs("   entities not written\n", out);
}

namespace {

// The new file's permissions as an ordinary create would give them.
mode_t CreateMode() {
    // umask can be read only by setting it, so it is set to 0 and restored at once; a mask of 022
    // yields 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Copies `size` bytes at `from` of `bspfile` into a new file beside `target`
// and renames it over `target` once complete.
int ReplaceWithCopy(FILE* bspfile, unsigned long from, unsigned long size,
                    const std::string& target) {
    PathParts parts = fnsplit(target.c_str());
    // The temporary file is made in the target's directory, so the later rename does not cross
    // file systems.
    std::string tmpl = parts.dir + ".bspgrab-XXXXXX";
    std::string ospath = OsPath(tmpl.c_str());
    // mkstemp writes the chosen name over the X's in `ospath`, which the later unlink and rename
    // therefore use.
    int fd = mkstemp(ospath.data());
    if (fd < 0) return 0;
    FILE* entfile = fdopen(fd, "wb");
    if (!entfile) {
        close(fd);
        unlink(ospath.c_str());
        return 0;
    }
    // mkstemp creates the file readable only by its owner; fchmod gives it the permissions an
    // ordinary create would. Short-circuiting means nothing is copied once a step fails.
    int ok = fchmod(fd, CreateMode()) == 0 && SeekTo(bspfile, from) &&
             CopyBytes(entfile, bspfile, size);
    // A failing fclose, which flushes the last data, also counts as a failed copy.
    if (std::fclose(entfile) != 0) ok = 0;
    // Until this rename the target is untouched, so a failure never leaves it half written.
    if (ok) ok = std::rename(ospath.c_str(), OsPath(target.c_str()).c_str()) == 0;
    if (!ok) unlink(ospath.c_str());
    return ok;
}

}  // namespace

int WriteEntitiesLump(FILE* bspfile, unsigned long offset, const BSPDirectory* dir,
                      const char* entfilename) {
    if (!bspfile || !dir) return 0;
    // The whole lump, its final NUL included, must lie inside the file;
    // otherwise the map is damaged and nothing of it is kept.
    long filesize = GetFileSize(bspfile);
    unsigned long start = offset + dir[0].offset;
    // `start` is checked first so the subtraction cannot wrap: with a file of 1000 bytes and start
    // 900, a size of 100 passes and 101 fails.
    if (filesize < 0 || start > static_cast<unsigned long>(filesize) ||
        dir[0].size > static_cast<unsigned long>(filesize) - start)
        return 0;
    // The lump's last byte is the NUL that ends the text; an empty lump
    // gives an empty file.
    unsigned long size = dir[0].size ? dir[0].size - 1 : 0;
    return ReplaceWithCopy(bspfile, start, size, entfilename);
}

int BspgrabMain(int argc, char** argv) {
    std::fputs("Entity Extractor by the enttools developers\n", stdout);
    std::fputs("  Code almost entirely based on the library author's KAM\n", stdout);
    if (argc < 2) {
        std::fputs("\n  Usage:  bspgrab <name>.pak|bsp\n", stdout);
        std::fputs("    Writes entities to files bspname.ent for each bspfile\n", stdout);
        std::fputs("    Drive, path and wildcards OK in <name>\n", stdout);
        std::fputs("    Currently supports Quake, Quake2 and Hexen2\n", stdout);
        return 0;
    }

    const char* pattern = argv[1];
    const char* ext = GetFileExtension(pattern);
    // The extension is compared in lower case only, so ".PAK" or ".BSP" is refused below.
    bool packmode = ext && std::strcmp(ext, "pak") == 0;
    if (!packmode && !(ext && std::strcmp(ext, "bsp") == 0))
        ProgError("extension .pak or .bsp is required");

    std::string dirname = CopyFilePath(pattern);
    ffblk blk;
    for (int r = findfirst(pattern, &blk, 0); r == 0; r = findnext(&blk)) {
        std::string currfile = dirname + blk.ff_name;
        std::printf("\n  Extracting entities from:  %s\n", currfile.c_str());
        FileMagic ftype;
        FILE* file = OpenFileReadMagic(currfile.c_str(), &ftype);
        if (!file) ProgError("File not found (%s)", currfile.c_str());
        if (packmode) {
            if (ftype != MagicPACK) ProgError("File is not a PACK file (%s)", currfile.c_str());
            std::uint32_t diroffset, dirsize;
            // OpenFileReadMagic left the file just past the magic, where the directory's offset
            // and size follow.
            if (!ReadLong(file, &diroffset) || !ReadLong(file, &dirsize))
                ProgError("PACK header too short (%s)", currfile.c_str());
            RipPACKEntities(stdout, diroffset, dirsize, file);
        } else {
            if (ftype != MagicBSP29 && ftype != MagicIBSP)
                ProgError("File is not a BSP file (%s)", currfile.c_str());
            // The full path is passed, so the .ent is written beside the map.
            RipBSPEntities(stdout, currfile.c_str(), 0, file);
        }
        std::fclose(file);
    }
    return 0;
}
