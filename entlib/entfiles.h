// The walk over the entity files that a reading program's pattern matches,
// and the names that a shell leaves behind when it expanded such a pattern
// itself. Nothing here writes: the programs say what they find.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The name a Reader is given for `match`, a name found in the directory
// `dir` (the pattern's directory part, "" for the current directory). Only a
// match that begins with '@' is a name list, and it keeps the '@' in front:
// "@" + dir + the rest of the name. A directory that itself begins with '@'
// gets "./" in front, so that the Reader never takes it for a list.
std::string MatchedName(const std::string& dir, const std::string& match);

// A file that a pattern matched.
struct EntityFile {
    std::string path;  // the pattern's directory part and the name found
    std::string name;  // as MatchedName names it for a Reader
};

// Every file that `filemask` matches, in the directory search's order.
std::vector<EntityFile> EntityFiles(const char* filemask);

// Whether `arg` names an existing regular file that looks like an entity
// file or a name list: its name ends in ".ent" or begins with '@'. A pattern
// left unquoted reaches the program as such names, where keys belong.
bool IsEntityFileName(const char* arg);

// The frame that the reading programs share around their own texts: the
// program's name and its usage text, written to the stream it is handed.
struct ProgramText {
    const char* name;
    void (*usage)(std::ostream& out);
};

// Answers "--help" (the usage) or "--version" given as `first`, on `out`:
// true with *status set (OutputStatus), false for any other argument.
bool AnswerInfoOption(const char* first, const ProgramText& prog, std::ostream& out,
                      std::ostream& err, int* status);

// The first argument of [begin, end) that IsEntityFileName takes for a file
// left by an expanded pattern: said on `err` with the usage, and true.
bool RefuseExpandedPattern(char* const* begin, char* const* end, const ProgramText& prog,
                           std::ostream& err);

// 0 once `out` has taken everything; otherwise 1, said on `err`, since a
// report cut short by a full disk must not pass.
int OutputStatus(std::ostream& out, std::ostream& err, const char* prog);
