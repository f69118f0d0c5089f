// The helpers that ask the system itself: Windows (and Wine).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <io.h>
#include <psapi.h>

#include <cstdlib>
#include <filesystem>

#include "testutil.h"

namespace fs = std::filesystem;

namespace testutil {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime's parser of the command line reads it back:
// quoted when it holds a blank or a quote or is empty, a quote escaped with a
// backslash, and backslashes doubled only where a quote follows them.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    *line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') *line += std::wstring(2 * backslashes + 1, L'\\');
        else *line += std::wstring(backslashes, L'\\');
        backslashes = 0;
        *line += c;
    }
    *line += std::wstring(2 * backslashes, L'\\');
    *line += L'"';
}

HANDLE OpenForChild(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempDir::TempDir() {
    const fs::path base = fs::temp_directory_path();
    for (unsigned n = 0;; ++n) {
        fs::path p = base / ("enttools-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(n));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            dir = p.generic_string();
            return;
        }
        if (ec || n > 100000) std::abort();
    }
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wine makes no symbolic links, and Windows only with a privilege: a hard
// link where both lie on one volume, else a copy (of the real maps too, into
// the test's own temporary folder).
void LinkFile(const std::string& target, const std::string& link) {
    const std::wstring from = Wide(target), to = Wide(link);
    if (!CreateHardLinkW(to.c_str(), from.c_str(), nullptr) &&
        !CopyFileW(from.c_str(), to.c_str(), TRUE))
        std::abort();
}

// The C runtime's open descriptors: fopen takes one, and a stream left open
// keeps it.
std::size_t OpenFds() {
    std::size_t n = 0;
    for (int fd = 0; fd < 2048; ++fd)
        if (_get_osfhandle(fd) != -1) ++n;
    return n;
}

namespace {

enum class Output { Captured, Failing, Merged };

RunResult RunWith(const std::string& exe, const std::vector<std::string>& args,
                  const std::string& cwd, int timeout_s, Output how) {
    TempDir capture;
    std::string outp = capture / "stdout", errp = capture / "stderr";
    HANDLE in = OpenForChild(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = how == Output::Failing ? OpenForChild(L"NUL", GENERIC_READ, OPEN_EXISTING)
                                : OpenForChild(Wide(outp), GENERIC_WRITE, CREATE_ALWAYS);
    // Merged: both streams through one handle, so one file position and the
    // lines in the order they came.
    HANDLE err = how == Output::Merged ? out : OpenForChild(Wide(errp), GENERIC_WRITE, CREATE_ALWAYS);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        std::abort();

    const std::wstring program = Wide(exe);
    std::wstring line;
    AppendQuoted(&line, program);
    for (const std::string& a : args) {
        line += L' ';
        AppendQuoted(&line, Wide(a));
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, Wide(cwd).c_str(), &start, &child);
    CloseHandle(in);
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    RunResult r;
    if (!started) {
        r.status = 127;
        return r;
    }
    CloseHandle(child.hThread);
    // A hang ends as it does on POSIX, with the status of SIGALRM.
    if (WaitForSingleObject(child.hProcess, static_cast<DWORD>(timeout_s) * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 128 + 14);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (K32GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory))
        r.maxrss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    CloseHandle(child.hProcess);
    r.status = static_cast<int>(code);
    r.out = ReadFile(outp);
    if (how != Output::Merged) r.err = ReadFile(errp);
    return r;
}

}  // namespace

RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const std::string& cwd, int timeout_s) {
    return RunWith(exe, args, cwd, timeout_s, Output::Captured);
}

RunResult RunMerged(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& cwd, int timeout_s) {
    return RunWith(exe, args, cwd, timeout_s, Output::Merged);
}

RunResult RunWithFailingOutput(const std::string& exe, const std::vector<std::string>& args,
                               const std::string& cwd) {
    return RunWith(exe, args, cwd, 120, Output::Failing);
}

bool IsFailedOutputLine(const std::string& err, const std::string& prefix) {
    return err.size() > prefix.size() + 1 && err.compare(0, prefix.size(), prefix) == 0 &&
           err.find('\n') == err.size() - 1;
}

}  // namespace testutil
