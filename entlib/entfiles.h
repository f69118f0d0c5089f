// The walk over the entity files that a reading program's pattern matches,
// and the names that a shell leaves behind when it expanded such a pattern
// itself. Nothing here writes: the programs say what they find.
#pragma once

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

// Why such an argument ends the run with a usage error, for the message
// "prog: ARG: reason": after -f, the shell expanded a pattern left unquoted
// (the hint's pattern ends as ARG does: '*.ent', '*.pak'); without it, the
// user named a file to read where names to look for go.
std::string FileNameRefusal(const char* arg, bool afterpattern);
