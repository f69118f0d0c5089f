#include "entities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive.h"
#include "mapsource.h"
#include "pakbsp.h"
#include "replacefile.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    bytes->clear();
    FILE* f = OpenFile(path.c_str(), "rb");
    if (!f) return false;
    char buf[32768];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes `bytes` to `path` whole, or leaves it as it was.
int WriteWhole(const std::string& path, std::string_view bytes) {
    ReplaceFile target;
    if (!target.Open(path.c_str())) return Complain(path, "cannot write: " + SystemError(target.error()));
    if (!WriteBytes(target.file(), bytes.data(), static_cast<unsigned long>(bytes.size())))
        return Complain(path, "cannot write: " + SystemError(errno));
    if (!target.Commit()) return Complain(path, "cannot write: " + SystemError(target.error()));
    return 0;
}

}  // namespace

int RunEntities(const std::string& map, const std::string& output) {
    MapSource source;
    std::string error, lump;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    if (!source.Read(source.header.lumps[0].offset, source.header.lumps[0].size, &lump))
        return Complain(map, "cannot read: " + SystemError(errno));
    // The NUL ends the text; a lump without one loses nothing.
    if (!lump.empty() && lump.back() == '\0') lump.pop_back();
    if (!output.empty()) return WriteWhole(output, lump);
    if (std::fwrite(lump.data(), 1, lump.size(), stdout) != lump.size() || std::fflush(stdout) != 0)
        return Complain("standard output", "cannot write: " + SystemError(errno));
    return 0;
}

bool ReplaceEntitiesLump(const std::string& map, const MapHeader& header, std::string_view text,
                         std::string* out, std::string* error) {
    const std::uint64_t start = header.lumps[0].offset;
    const std::uint64_t oldsize = header.lumps[0].size;
    const std::uint64_t oldend = start + oldsize;
    if (start < header.headerbytes || oldend > map.size()) {
        *error = "the entities lump overlaps the map header";
        if (oldend > map.size()) *error = "the entities lump runs past the end of the map";
        return false;
    }
    for (unsigned i = 1; i < header.lumpcount; ++i) {
        const std::uint64_t o = header.lumps[i].offset, s = header.lumps[i].size;
        // The directory is rewritten, so a lump that shares its bytes would change.
        if (s != 0 && o < header.headerbytes) {
            *error = "lump " + std::to_string(i) + " overlaps the map header";
            return false;
        }
        if (s != 0 && o < oldend && start < o + s) {
            *error = "lump " + std::to_string(i) + " overlaps the entities lump";
            return false;
        }
    }

    const std::uint64_t newsize = text.size() + 1;
    std::uint64_t tail = oldend;  // where the bytes behind the lump go
    if (newsize > oldsize) {
        tail = start + newsize;
        tail += (4 + oldend % 4 - tail % 4) % 4;
    }
    const std::uint64_t total = map.size() - oldend + tail;
    if (total > 0xFFFFFFFFull) {
        *error = "the map would grow past 4 GB";
        return false;
    }

    out->assign(map, 0, static_cast<std::size_t>(start));
    out->append(text);
    out->push_back('\0');
    out->append(static_cast<std::size_t>(tail - start - newsize), '\0');
    out->append(map, static_cast<std::size_t>(oldend));

    const std::uint64_t shift = tail - oldend;
    const unsigned directory = header.headerbytes - 8 * header.lumpcount;
    for (unsigned i = 0; i < header.lumpcount; ++i) {
        BSPDirectory lump = header.lumps[i];
        if (i == 0)
            lump.size = static_cast<std::uint32_t>(newsize);
        else if (lump.offset >= oldend && shift)
            lump.offset = static_cast<std::uint32_t>(lump.offset + shift);
        PutLong(reinterpret_cast<unsigned char*>(out->data()) + directory + 8 * i, lump.offset);
        PutLong(reinterpret_cast<unsigned char*>(out->data()) + directory + 8 * i + 4, lump.size);
    }
    return true;
}

int RunReplaceEntities(const std::string& map, const std::string& entfile,
                       const std::string& output) {
    std::string text;
    if (!ReadWholeFile(entfile, &text)) return Complain(entfile, "cannot read: " + SystemError(errno));
    if (text.find('\0') != std::string::npos)
        return Complain(entfile, "holds a NUL byte: not an entities text");

    MapSource source;
    std::string error, bytes, rebuilt;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    if (!source.Read(0, source.length, &bytes)) return Complain(map, "cannot read: " + SystemError(errno));
    if (!ReplaceEntitiesLump(bytes, source.header, text, &rebuilt, &error)) return Complain(map, error);

    if (source.archivepath.empty()) {
        // Closed before the new map takes its place, which Windows allows
        // only for a file that nobody holds open.
        std::fclose(source.file);
        source.file = nullptr;
        return WriteWhole(output.empty() ? map : output, rebuilt);
    }

    // The archive again, written by the library's writer: the same entries
    // in the same order, names with '/' as the games expect, this entry's
    // data replaced.
    const Archive& archive = source.archive;
    std::vector<NewEntry> entries;
    for (unsigned i = 0; i < archive.dirsize; ++i) {
        std::string name = EntryName(archive.dir[i]);
        UNIXifyFilePath(name.data());
        if (i == source.entry) {
            entries.push_back({name, rebuilt.size(), [&](FILE* to, std::string* who, std::string* err) {
                                   *who = map;
                                   *err = "cannot write: " + SystemError(errno);
                                   return WriteBytes(to, rebuilt.data(),
                                                     static_cast<unsigned long>(rebuilt.size())) == 1;
                               }});
        } else {
            const PACKDirectory entry = archive.dir[i];
            entries.push_back({name, entry.size, [&, entry](FILE* to, std::string* who, std::string* err) {
                                   *who = source.archivepath;
                                   *err = "cannot copy an entry: " + SystemError(errno);
                                   return SeekTo(archive.file, entry.offset) &&
                                          CopyBytes(to, archive.file, entry.size);
                               }});
        }
    }
    std::string who;
    auto release = [&source] {
        std::fclose(source.archive.file);
        source.archive.file = source.file = nullptr;
    };
    if (!WritePACK(output.empty() ? source.archivepath : output, entries, &who, &error, release))
        return Complain(who, error);
    return 0;
}
