#include "mapsource.h"

#include <algorithm>
#include <cerrno>

#include "filebytes.h"
#include "osfiles.h"

bool SplitMapArgument(std::string_view arg, std::string* archive, std::string* entry) {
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
    if (archive) return archive->Read(entry, at, size, bytes, error);
    return ReadRange(own, at, size, bytes, error);
}

bool MapSource::Open(const std::string& arg, std::string* error) {
    shown = arg;
    std::string archivename, entryname;
    const bool plain = StatPath(arg.c_str()).kind != PathKind::None ||
                       !SplitMapArgument(arg, &archivename, &entryname);
    if (plain) {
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
        shown = archivename;
        archive = OpenArchive(archivename, ArchiveKindOfName(archivename), error);
        if (!archive) return false;
        if (!FindEntry(*archive, entryname, &entry, error)) return false;
        shown = arg;
        file = archive->PlainData(entry, &offset);
        length = archive->Size(entry);
    }

    std::string head;
    if (!Read(0, std::min<std::uint64_t>(length, MapHeaderMaxBytes()), &head, error)) return false;
    return ReadMapHeader(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &header,
                         error) &&
           CheckMapLumps(header, length, error);
}

bool ReadMapEntities(const std::string& arg, std::string* text, std::string* who,
                     std::string* error) {
    MapSource source;
    if (!source.Open(arg, error)) {
        *who = source.shown;
        return false;
    }
    *who = arg;
    const unsigned e = source.header.form->entities;
    if (source.header.unpacked[e] != 0) {
        *error = "the entities lump is compressed, which is not read yet";
        return false;
    }
    if (!source.Read(source.header.lumps[e].offset, source.header.lumps[e].size, text, error))
        return false;
    if (!text->empty() && text->back() == '\0') text->pop_back();
    return true;
}
