// The lump commands: the lump directory of a map, and its lumps written out.
#pragma once

#include <string>

int RunLumps(const std::string& map);
// `lump` is the lump to write, or empty for all of them; with `keepold`,
// lump files that exist already are left as they are.
int RunUnlump(const std::string& map, const std::string& dir, const std::string& lump,
              bool keepold);
