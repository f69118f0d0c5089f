/*
 * Opens a map named by a command-line argument, either a plain file or an entry of an archive,
 * reads and checks its header, and finds and reads its entities text. MapSource::Read takes bytes
 * straight from a file when they lie there as they are, else through the archive, else from its
 * own open file. Open or OpenEntry must come first: each ends in ReadHeader, which fills the
 * `header` that FindMapEntities depends on.
 */
#include "mapsource.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "filebytes.h"
#include "lzmalump.h"
#include "osfiles.h"

bool SplitMapArgument(std::string_view arg, std::string* archive, std::string* entry) {
    // The byte at `at` separates the archive's name from the entry's and belongs to neither.
    const std::size_t at = ArchivePartLength(arg);
    if (at == 0) return false;
    *archive = arg.substr(0, at);
    *entry = arg.substr(at + 1);
    return true;
}

MapSource::~MapSource() {
    if (own) std::fclose(own);
}

bool MapSource::Read(std::uint64_t at, std::uint64_t size, std::string* bytes,
                     std::string* error) {
    // Bytes that lie as they are in a file are read there: the archive's own
    // reading may cost far more (a zip's checks the CRC of every byte up to
    // them, and starts the entry again to go back).
    if (file && at <= length && size <= length - at)
        return ReadRange(file, offset + at, size, bytes, error);
    if (in) return in->Read(entry, at, size, bytes, error);
    return ReadRange(own, at, size, bytes, error);
}

bool MapSource::Open(const std::string& arg, std::string* error) {
    shown = arg;
    std::string archivename, entryname;
    // A path that exists is read as a plain file even when it also splits as an archive and entry.
    const bool plain = StatPath(arg.c_str()).kind != PathKind::None ||
                       !SplitMapArgument(arg, &archivename, &entryname);
    if (plain) {
        // `own` is closed by the destructor; with `file` the same stream, every read that fits the
        // file takes the direct path in Read.
        own = file = OpenFile(arg.c_str(), "rb");
        if (!file) {
            *error = "cannot open: " + SystemError(errno);
            return false;
        }
        int why = 0;
        if (!StreamLength(file, &length, &why)) {
            *error = "cannot read: " + SystemError(why);
            return false;
        }
    } else {
        archivepath = archivename;
        // Until the entry is found, errors name the archive; after that they name the whole
        // argument.
        shown = archivename;
        archive = OpenArchive(archivename, ArchiveKindOfName(archivename), error);
        if (!archive) return false;
        in = archive.get();
        if (!FindEntry(*archive, entryname, &entry, error)) return false;
        shown = arg;
        file = archive->PlainData(entry, &offset);
        length = archive->Size(entry);
    }
    return ReadHeader(error);
}

bool MapSource::OpenEntry(Archive& from, unsigned i, const std::string& name, std::string* error) {
    shown = name;
    in = &from;
    entry = i;
    file = from.PlainData(i, &offset);
    length = from.Size(i);
    return ReadHeader(error);
}

bool MapSource::ReadHeader(std::string* error) {
    std::string head;
    // At most the longest header of any form is read, fewer when the map is shorter, so
    // ReadMapHeader can report a header cut short.
    if (!Read(0, std::min<std::uint64_t>(length, MapHeaderMaxBytes()), &head, error)) return false;
    return ReadMapHeader(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &header,
                         error) &&
           CheckMapLumps(header, length, error);
}

namespace {

// The pieces a lump is looked at in, from its end back.
constexpr std::uint64_t Piece = 1u << 16;

}  // namespace

bool FindMapEntities(MapSource& source, MapEntities* entities, std::string* error) {
    const unsigned e = source.header.form->entities;
    const BSPDirectory lump = source.header.lumps[e];
    const std::uint32_t declared = source.header.unpacked[e];
    std::string bytes;
    *entities = MapEntities{};
    // A nonzero fourth field only suggests LZMA; when the lump's first bytes do not bear it out,
    // the lump is read as plain text below.
    if (declared != 0) {
        if (!source.Read(lump.offset, std::min<std::uint64_t>(lump.size, LzmaLumpHeaderBytes), &bytes,
                         error))
            return false;
        if (IsLzmaLump(bytes, declared)) {
            LzmaLumpHeader header;
            std::string data;
            if (!ReadLzmaLumpHeader(bytes, lump.size, declared, &header, error) ||
                !source.Read(std::uint64_t{lump.offset} + LzmaLumpHeaderBytes, header.packed, &data,
                             error) ||
                !UnpackLzmaData(header, data, &entities->text, error)) {
                *error = "the entities lump: " + *error;
                return false;
            }
            std::string& text = entities->text;
            // Trailing NULs are dropped; when every byte is a NUL, npos + 1 is 0 and the whole
            // text is erased.
            text.erase(text.find_last_not_of('\0') + 1);
            entities->unpacked = true;
            return true;
        }
    }
    entities->at = lump.offset;
    entities->size = lump.size;
    // Example: a 70000-byte lump ending in 5000 NULs reads its last 65536 bytes, keeps 60536 of
    // them, and so has a size of 65000. A piece made only of NULs shrinks the size by its length
    // and the loop reads the piece before it.
    while (entities->size > 0) {
        const std::uint64_t n = std::min(entities->size, Piece);
        if (!source.Read(entities->at + entities->size - n, n, &bytes, error)) return false;
        const std::size_t kept = bytes.find_last_not_of('\0') + 1;  // 0 when all are NULs
        entities->size -= n - kept;
        if (kept > 0) break;
    }
    return true;
}

bool ReadMapEntities(const std::string& arg, std::string* text, std::string* who,
                     std::string* error) {
    MapSource source;
    // `shown` names the archive alone when the archive could not be opened or the entry was not
    // found in it.
    if (!source.Open(arg, error)) {
        *who = source.shown;
        return false;
    }
    *who = arg;
    return MapEntitiesText(source, text, error);
}

bool MapEntitiesText(MapSource& source, std::string* text, std::string* error) {
    MapEntities entities;
    if (!FindMapEntities(source, &entities, error)) return false;
    if (entities.unpacked) {
        *text = std::move(entities.text);
        return true;
    }
    return source.Read(entities.at, entities.size, text, error);
}
