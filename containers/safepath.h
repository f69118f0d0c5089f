// The one judge of names that come from archives and maps and are written
// under a folder the user chose: they stay under it, and never write through
// a symbolic link.
#pragma once

#include <string>

// Why a name from an archive or a map may not be written under `dir`, or ""
// when it may. Refused: empty names, names that are absolute, name a drive,
// hold a ".." component or a control character, end in a separator or
// ".", names that the system would store otherwise (ReservedNameReason:
// device names and the like on Windows), and names whose path meets an
// existing symbolic link, a file where a folder is needed, or a folder where
// the file goes. Both '/' and '\' separate. With `folder`, the name is that
// of a folder to be made (a zip's entry "maps/"): it may end in separators,
// and may already exist as a folder.
std::string RefusedTarget(const std::string& dir, const std::string& name, bool folder = false);

// The components of a name that stays under its folder, joined with '/'
// ("." and empty components left out).
std::string NormalName(const std::string& name);
