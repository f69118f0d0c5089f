#include "entities.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "entitytext.h"
#include "extractor.h"
#include "filebytes.h"
#include "mapedit.h"
#include "mapsource.h"
#include "osfiles.h"
#include "outputfile.h"
#include "pakbsp.h"

namespace {

// Maps and texts pass through in pieces of this size, so that a map of
// any size costs the same memory.
constexpr std::uint64_t Piece = 1u << 16;

const char* const NotText = ": not an entities text";

// The name of an output in messages.
std::string Shown(const std::string& output) {
    return output.empty() || output == "-" ? "standard output" : output;
}

// The file the map's bytes come from: the map's own, or its archive.
bool InputId(const MapSource& source, const std::string& map, FileId* id) {
    return PathFileId(source.archive ? source.archivepath.c_str() : map.c_str(), id);
}

bool Writes(const std::string& output, const FileId& input) {
    FileId target;
    return OutputFile::TargetId(output.empty() ? "-" : output, &target) && target == input;
}

// The replacement text, read twice: judged whole before the map is
// touched, then copied into the new map. A text that cannot be read twice
// (a pipe) is kept from the first reading.
class TextFile {
public:
    ~TextFile() {
        if (file) std::fclose(file);
    }

    // Opens and judges the text; false, with `error` set, when it cannot
    // be read or is refused.
    bool Judge(const std::string& path, std::string* error) {
        file = OpenFile(path.c_str(), "rb");
        if (!file) {
            *error = "cannot read: " + SystemError(errno);
            return false;
        }
        regular = StatPath(path.c_str()).kind == PathKind::File;
        EntitiesTextCheck check;
        std::string bytes;
        bool ok;
        while ((ok = Next(Piece, &bytes, error)) && !bytes.empty()) {
            check.Feed(bytes);
            if (!regular) kept += bytes;
        }
        if (!ok) return false;
        if (std::string why = check.Finish(); !why.empty()) {
            *error = why + NotText;
            return false;
        }
        size = check.size();
        return regular ? SeekTo(file, 0) || Failed(error) : true;
    }

    // The next `n` bytes of the second reading, judged again as they come:
    // a file changed in between must not slip in.
    bool Take(std::size_t n, std::string* bytes, std::string* error) {
        if (regular) {
            if (!Next(n, bytes, error)) return false;
        } else {
            bytes->assign(kept, static_cast<std::size_t>(taken), n);
        }
        taken += bytes->size();
        again.Feed(*bytes);
        if (bytes->size() == n) return true;
        *error = "changed while it was read";
        return false;
    }

    // After the last Take: the whole text came back as it was judged.
    bool Done(std::string* error) {
        std::string rest;
        if (regular && !Next(1, &rest, error)) return false;
        if (rest.empty() && taken == size && again.Finish().empty()) return true;
        *error = "changed while it was read";
        return false;
    }

    std::uint64_t size = 0;

private:
    bool Next(std::uint64_t n, std::string* bytes, std::string* error) {
        bytes->resize(static_cast<std::size_t>(n));
        errno = 0;
        bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file));
        return !std::ferror(file) || Failed(error);
    }
    bool Failed(std::string* error) {
        *error = "cannot read: " + SystemError(errno);
        return false;
    }

    FILE* file = nullptr;
    bool regular = false;
    std::string kept;
    std::uint64_t taken = 0;
    EntitiesTextCheck again;
};

}  // namespace

int RunEntities(const std::string& map, const std::string& output) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    if (FileId input; InputId(source, map, &input) && Writes(output, input))
        return Complain(Shown(output), std::string("is the ") + (source.archive ? "archive" : "map") +
                                           " being read; nothing written");
    MapEntities entities;
    if (!FindMapEntities(source, &entities, &error)) return Complain(map, error);

    OutputFile out;
    if (!out.Open(output.empty() ? "-" : output, &error)) return Complain(Shown(output), error);
    std::string bytes;
    if (entities.unpacked && !out.Write(entities.text, &error)) return Complain(Shown(output), error);
    for (std::uint64_t done = 0; !entities.unpacked && done < entities.size;) {
        const std::uint64_t n = std::min(entities.size - done, Piece);
        if (!source.Read(entities.at + done, n, &bytes, &error)) return Complain(map, error);
        if (!out.Write(bytes, &error)) return Complain(Shown(output), error);
        done += n;
    }
    if (!out.Commit(&error)) return Complain(Shown(output), error);
    return 0;
}

int RunReplaceEntities(const std::string& map, const std::string& entfile,
                       const std::string& output) {
    MapSource source;
    std::string error;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    const std::string target = !output.empty() ? output : source.archive ? source.archivepath : map;
    // A text read from a terminal or a pipe is no file that writing could destroy.
    if (FileId text; StatPath(entfile.c_str()).kind == PathKind::File &&
                     PathFileId(entfile.c_str(), &text) && Writes(target, text))
        return Complain(Shown(target), "is the replacement text; nothing written");
    if (source.archive && (target == "-" || PathDescriptor(target.c_str()) >= 0 ||
                           StatPath(target.c_str()).kind == PathKind::Other))
        return Complain(Shown(target), "an archive is written to a file only; nothing written");

    TextFile text;
    if (!text.Judge(entfile, &error)) return Complain(entfile, error);
    auto read = [&source](std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* why) {
        return source.Read(at, size, bytes, why);
    };
    EntitiesEdit edit;
    if (!PlanEntitiesEdit(source.header, source.length, text.size, read, &edit, &error))
        return Complain(map, error);

    // A failure names the file it concerns: the map read, the text taken, or
    // the output written.
    std::string who = map;
    auto readmap = [&](std::uint64_t at, std::uint64_t size, std::string* bytes, std::string* why) {
        who = map;
        return read(at, size, bytes, why);
    };
    auto taketext = [&](std::size_t size, std::string* bytes, std::string* why) {
        who = entfile;
        return text.Take(size, bytes, why);
    };

    if (!source.archive) {
        OutputFile out;
        if (!out.Open(target, &error)) return Complain(Shown(target), error);
        auto write = [&](std::string_view bytes, std::string* why) {
            who = Shown(target);
            return out.Write(bytes, why);
        };
        if (!WriteEntitiesEdit(edit, readmap, taketext, write, &error)) return Complain(who, error);
        if (!text.Done(&error)) return Complain(entfile, error);
        if (!out.Commit(&error)) return Complain(Shown(target), error);
        return 0;
    }
    // The archive's writer takes the entry whole: the map is built in memory,
    // its one copy there.
    std::string rebuilt;
    rebuilt.reserve(static_cast<std::size_t>(edit.length));
    auto append = [&rebuilt](std::string_view bytes, std::string*) {
        rebuilt.append(bytes);
        return true;
    };
    if (!WriteEntitiesEdit(edit, readmap, taketext, append, &error)) return Complain(who, error);
    if (!text.Done(&error)) return Complain(entfile, error);
    if (!source.archive->WriteReplaced(target, source.entry, rebuilt, &who, &error))
        return Complain(who, error);
    return 0;
}
