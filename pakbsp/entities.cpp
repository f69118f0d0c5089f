#include "entities.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "filebytes.h"
#include "mapedit.h"
#include "mapsource.h"
#include "pakbsp.h"
#include "replacefile.h"

namespace {

// Writes `bytes` to `path` whole, or leaves it as it was; on the disk before
// the command says it is done. The user's file stays the same file: where
// a rename would break its links or its folder may not be written, it is
// written in place.
int WriteWhole(const std::string& path, std::string_view bytes) {
    ReplaceFile target;
    if (!target.Open(path.c_str(), {.mode = ReplaceFile::Edit, .sync = true}))
        return Complain(path, "cannot write: " + SystemError(target.error()));
    if (!WriteBytes(target.file(), bytes.data(), static_cast<unsigned long>(bytes.size())))
        return Complain(path, "cannot write: " + SystemError(errno));
    if (!target.Commit()) return Complain(path, "cannot write: " + SystemError(target.error()));
    return 0;
}

}  // namespace

int RunEntities(const std::string& map, const std::string& output) {
    std::string text, who, error;
    if (!ReadMapEntities(map, &text, &who, &error)) return Complain(who, error);
    if (!output.empty()) return WriteWhole(output, text);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return Complain("standard output", "cannot write: " + SystemError(errno));
    return 0;
}

int RunReplaceEntities(const std::string& map, const std::string& entfile,
                       const std::string& output) {
    std::string text, error;
    if (!ReadWholeFile(entfile, &text, &error)) return Complain(entfile, error);
    if (text.find('\0') != std::string::npos)
        return Complain(entfile, "holds a NUL byte: not an entities text");

    MapSource source;
    std::string bytes, rebuilt;
    if (!source.Open(map, &error)) return Complain(source.shown, error);
    if (!source.Read(0, source.length, &bytes, &error)) return Complain(map, error);
    if (!ReplaceEntitiesLump(bytes, source.header, text, &rebuilt, &error)) return Complain(map, error);

    if (!source.archive) return WriteWhole(output.empty() ? map : output, rebuilt);
    std::string who;
    if (!source.archive->WriteReplaced(output.empty() ? source.archivepath : output, source.entry,
                                       rebuilt, &who, &error))
        return Complain(who, error);
    return 0;
}
