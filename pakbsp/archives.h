// The archive commands: list, extract and create, on PACK and zip archives.
#pragma once

#include <string>
#include <vector>

// The commands; each returns the exit status.
int RunList(const std::string& archive);
// With `keepold`, files that exist already are left as they are.
int RunExtract(const std::string& archive, const std::string& dir,
               const std::vector<std::string>& entries, bool keepold);
int RunCreateFromFiles(const std::string& out, const std::string& dir,
                       const std::vector<std::string>& files);
int RunCreateFromIndex(const std::string& out, const std::string& index);
