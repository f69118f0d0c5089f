// The entities of maps where they live: a reading program's pattern or name
// list may name map files and archives of maps, and each map's entities
// text is got out of it through containers and read by entlib's Reader from
// memory, exactly as the text of a .ent file would be. Nothing is written
// to disk, and one map's text is held at a time.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "archive.h"
#include "entfiles.h"
#include "mapsource.h"
#include "reader.h"

// Whether `name` is a map file or an archive, whose maps are read rather
// than the file as text: it ends in .bsp, .pak, .pk3, .pkz, .dpk or .zip,
// letters of either case. Which of the archives can be opened is
// containers' to say.
bool IsMapFileName(std::string_view name);

// The first argument of [begin, end) that names an existing file the
// reading programs would read, or null: an entity file or a name list
// (IsEntityFileName), or a map or an archive. Where keys or a classname belong,
// such a name is a pattern the shell expanded, or a file meant after -f.
const char* ReadableFileAmong(char* const* begin, char* const* end);

// The maps of map files and archives, one at a time, each one's entities
// text in memory: a map file is its one map, an archive every entry whose
// name ends in .bsp (any case); other entries are passed over. A map or
// archive that cannot be read is said on standard error as
// "<prog>: <name>: <what is wrong>", and the walk goes on.
class MapTexts : public ListedTexts {
public:
    // `prog` names the program in messages. With `progress`, each map's
    // name is written after it to standard error before the map is read,
    // as the reading programs announce every file they read.
    MapTexts(const char* prog, const char* progress = nullptr);

    bool Takes(const std::string& name) const override { return IsMapFileName(name); }
    void Open(const std::string& path) override;
    // The next map: `shown` is "<file>" for a map file of its own and
    // "<archive>:<entry>" for an entry, the entry's name as stored.
    bool Next(std::string* shown, std::string_view* text) override;

    // Whether some map or archive could not be read.
    bool Failed() const { return failed; }

private:
    // The text of the map `source` opens with `open`, named `shown`: false
    // when it cannot be read, which is said.
    bool Take(const std::string& shown, const std::function<bool(MapSource&, std::string*)>& open);
    void Complain(const std::string& who, const std::string& error);

    const char* prog;
    const char* progress;
    std::string path;                  // the file opened
    bool single = false;               // a map file of its own, not read yet
    std::unique_ptr<Archive> archive;  // the archive opened, or null
    unsigned next = 0;                 // the archive's next entry to look at
    std::string text;                  // the map's text; its storage kept from map to map
    bool failed = false;
};

// A reading program's walk over the files its pattern matched: for each
// text that `file` stands for, `read` is called with a Reader on it and
// the name the program shows for it.
//  - A map file or an archive: a Reader on each map's text in memory, named
//    as MapTexts::Next names it, after the progress line `progress` and
//    that name on standard error.
//  - Any other file: the progress line with the file's name, then a Reader
//    on the file or name list as ever; a list's maps and archives are read
//    through a MapTexts of the walk's own.
class MatchedFiles {
public:
    MatchedFiles(const char* prog, const char* progress);
    void Read(const EntityFile& file, std::ostream& out,
              const std::function<void(Reader& reader, const std::string& shown)>& read);
    // Whether some file, map or archive could not be read: the run ends
    // with status 1 once its report is written.
    bool Failed() const { return unread || matched.Failed() || listed.Failed(); }

private:
    const char* progress;
    MapTexts matched;  // maps the pattern matched
    MapTexts listed;   // maps that name lists name; announced by the Reader
    bool unread = false;  // a file or name list that the Reader could not read
};
