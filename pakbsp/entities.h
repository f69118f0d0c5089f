// The entities commands: a map's entities text out, and an edited text
// back into the map (or into the map inside its archive).
#pragma once

#include <string>

// `output` "": standard output.
int RunEntities(const std::string& map, const std::string& output);
// `output` "": the map itself (or its archive) is replaced.
int RunReplaceEntities(const std::string& map, const std::string& entfile,
                       const std::string& output);
