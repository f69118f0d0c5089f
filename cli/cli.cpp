#include "cli.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

std::string VersionLine(std::string_view prog) {
    return std::string(prog) + " (enttools) " ENTTOOLS_VERSION "\n";
}

// The answer `arg` asks for, or "" when it asks for none.
bool InfoText(std::string_view arg, const Program& prog, std::string* text) {
    if (arg == "--help")
        *text = prog.help;
    else if (arg == "--version")
        *text = VersionLine(prog.name);
    else
        return false;
    return true;
}

// The reason kept by Noted: a program has one standard output.
int noted = 0;

std::string OutputFailure(std::string_view prog, int error) {
    return Message(prog, "standard output", "cannot write: " + SystemError(error));
}

}  // namespace

std::string Message(std::string_view prog, std::string_view what) {
    std::string m(prog);
    m += ": ";
    m += what;
    m += '\n';
    return m;
}

std::string Message(std::string_view prog, std::string_view file, std::string_view what) {
    std::string m(prog);
    m += ": ";
    m += file;
    m += ": ";
    m += what;
    m += '\n';
    return m;
}

std::string SystemError(int error) { return error ? std::strerror(error) : "input/output error"; }

bool AnswerInfo(std::string_view arg, const Program& prog, std::ostream& out, std::ostream& err,
                int* status) {
    std::string text;
    if (!InfoText(arg, prog, &text)) return false;
    out << text;
    *status = Finish(out, err, prog.name, Success);
    return true;
}

bool AnswerInfo(std::string_view arg, const Program& prog, std::FILE* out, std::FILE* err,
                int* status) {
    std::string text;
    if (!InfoText(arg, prog, &text)) return false;
    std::fwrite(text.data(), 1, text.size(), out);
    *status = Finish(out, err, prog.name, Success);
    return true;
}

// A stream keeps no reason of its own: the write that failed left it in
// errno, and later writes to the failed stream do nothing or fail the same
// way.
int Finish(std::ostream& out, std::ostream& err, std::string_view prog, int status) {
    if (out.flush()) return status;
    err << OutputFailure(prog, errno);
    return status != Success ? status : Failure;
}

int Finish(std::FILE* out, std::FILE* err, std::string_view prog, int status) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return status;
    const std::string m = OutputFailure(prog, noted ? noted : errno);
    std::fwrite(m.data(), 1, m.size(), err);
    return status != Success ? status : Failure;
}

bool Noted(std::FILE* out) {
    if (!std::ferror(out)) return true;
    if (!noted) noted = errno ? errno : EIO;
    return false;
}

}  // namespace cli
