// What the five programs share on the command line: their exit statuses by
// name, the answer to --help and --version, the check of standard output at
// the end of a run, and the "prog: FILE: reason" lines of their messages.
// Texts that the design fixes (usage texts, "Bad file", "Program Error")
// stay with the program that writes them; these are the suite's own.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace cli {

// Exit statuses.
inline constexpr int Success = 0;
// Something failed and was said: a file not read or not written, a pattern
// that matched nothing, standard output cut short. Also the reading
// programs' usage errors, whose status the design fixes.
inline constexpr int Failure = 1;
// pakbsp's usage errors.
inline constexpr int Usage = 2;
// bspgrab's fatal end ("Program Error"), whose status the design fixes.
inline constexpr int Fatal = 5;

// "prog: what\n".
std::string Message(std::string_view prog, std::string_view what);
// "prog: file: what\n".
std::string Message(std::string_view prog, std::string_view file, std::string_view what);
// The text of an errno value, or "input/output error" for 0 (a failure
// that left no reason behind).
std::string SystemError(int error);

// A program and what its --help prints.
struct Program {
    const char* name;
    std::string_view help;
};

// When `arg` is "--help" or "--version": writes the help text, or the line
// "prog (enttools) VERSION", to `out`, and true with *status set as Finish
// sets it. False, writing nothing, for any other argument.
bool AnswerInfo(std::string_view arg, const Program& prog, std::ostream& out, std::ostream& err,
                int* status);
bool AnswerInfo(std::string_view arg, const Program& prog, std::FILE* out, std::FILE* err,
                int* status);

// The end of every run: standard output flushed, and when it could not take
// everything (a full disk, a closed pipe) the run fails, since output cut
// short must not pass for whole: "prog: standard output: cannot write:
// reason" on `err`, and Failure unless `status` already tells a failure.
// Otherwise `status`. The reason is what errno held after the failed
// write, or what Noted kept.
int Finish(std::ostream& out, std::ostream& err, std::string_view prog, int status);
int Finish(std::FILE* out, std::FILE* err, std::string_view prog, int status);

// For output that goes out as it is made (line by line), whose first
// failure may come long before Finish, with other calls between that change
// errno: called just after a write, keeps the reason of the first failure
// of `out` for Finish. Returns whether `out` is still sound.
bool Noted(std::FILE* out);

}  // namespace cli
