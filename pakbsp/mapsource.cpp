/*
 * Opens a map either as a file of its own or as an entry inside an archive. Either way it leaves
 * file, offset and length set, so that Read reaches any byte of the map by its distance from the
 * map's start. Open then reads at most MapHeaderMaxBytes, decodes the header and checks the lumps;
 * Read needs a successful Open first. For an archive entry the FILE belongs to the Archive member,
 * so the destructor closes only a map's own file.
 */
#include "mapsource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "osfiles.h"
#include "pakbsp.h"

bool SplitMapArgument(std::string_view arg, std::string* archive, std::string* entry) {
    static constexpr std::string_view Mark = ".pak:";
    // The loop needs at least one byte after the mark, so "x.pak:" with nothing after it is not
    // split. Only the argument's letters are lowered, to match the lower-case mark.
    for (std::size_t i = 0; i + Mark.size() < arg.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < Mark.size() && match; ++k) {
            char c = arg[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == Mark[k];
        }
        if (match) {
            *archive = arg.substr(0, i + 4);
            *entry = arg.substr(i + Mark.size());
            return true;
        }
    }
    return false;
}

MapSource::~MapSource() {
    if (archivepath.empty() && file) std::fclose(file);
}

bool MapSource::Read(std::uint64_t at, std::uint64_t size, std::string* bytes) {
    bytes->assign(static_cast<std::size_t>(size), '\0');
    // offset shifts every read to where the map begins in its file, which is 0 for a map of its
    // own.
    return SeekTo(file, static_cast<unsigned long>(offset + at)) &&
           ReadBytes(file, bytes->data(), static_cast<unsigned long>(size));
}

bool MapSource::Open(const std::string& arg, std::string* error) {
    shown = arg;
    std::string archivename, entryname;
    const bool plain = KindOfPath(arg.c_str(), true) != FileKind::Missing ||
                       !SplitMapArgument(arg, &archivename, &entryname);
    if (plain) {
        file = OpenFile(arg.c_str(), "rb");
        if (!file) {
            *error = "cannot open: " + SystemError(errno);
            return false;
        }
        if (!SeekFile(file, 0, SEEK_END) || TellFile(file) < 0) {
            *error = "cannot read: " + SystemError(errno);
            return false;
        }
        length = static_cast<std::uint64_t>(TellFile(file));
    } else {
        archivepath = archivename;
        // While the archive is opened and searched, errors name the archive; only once the entry
        // is found does shown go back to the whole argument.
        shown = archivename;
        if (!archive.Open(archivename, error)) return false;
        // The directory holds its names with '\' separators.
        std::string sought = entryname;
        ConvertFilePath(sought.data());
        entry = FindPACKEntry(archive.dir, archive.dirsize, sought.c_str());
        if (entry == archive.dirsize) {
            *error = "no entry \"" + entryname + "\"";
            return false;
        }
        shown = arg;
        file = archive.file;
        offset = archive.dir[entry].offset;
        length = archive.dir[entry].size;
    }

    std::string head;
    // A map shorter than the header is read whole, and ReadMapHeader then reports it as cut short.
    if (!Read(0, std::min<std::uint64_t>(length, MapHeaderMaxBytes), &head)) {
        *error = "cannot read: " + SystemError(errno);
        return false;
    }
    return ReadMapHeader(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &header,
                         error) &&
           CheckMapLumps(header, length, error);
}
