// The archive commands: list, extract and create.
#pragma once

#include <string>
#include <vector>

// The commands; each returns the exit status.
int RunList(const std::string& archive);
int RunExtract(const std::string& archive, const std::string& dir,
               const std::vector<std::string>& entries);
int RunCreateFromFiles(const std::string& out, const std::string& dir,
                       const std::vector<std::string>& files);
int RunCreateFromIndex(const std::string& out, const std::string& index);
