// The pakbsp command: arguments to one of the command families, and the
// diagnostics every command prints.
#pragma once

#include <string>

// Prints "pakbsp: FILE: WHAT" on standard error; returns 1, the status of
// an error.
int Complain(const std::string& file, const std::string& what);

// The whole command; returns the exit status.
int PakbspMain(int argc, char** argv);
