#include "testutil.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testutil {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "enttools-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    dir = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave unreadable or unwritable entries behind.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
}

std::string TempDir::operator/(std::string_view name) const {
    return dir + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) std::abort();
}

std::string ReadFile(const std::string& path, bool* ok) {
    std::ifstream f(path, std::ios::binary);
    if (ok) *ok = static_cast<bool>(f);
    if (!f) return "";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ScopedChdir::ScopedChdir(const std::string& dir) : old(fs::current_path()) {
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    fs::current_path(old, ec);
    if (ec) ADD_FAILURE() << "cannot return to " << old << ": " << ec.message();
}

std::string Capture(const std::function<void(FILE*)>& print) {
    File out(std::tmpfile());
    print(out.f);
    std::rewind(out.f);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out.f)) > 0) text.append(buf, n);
    return text;
}

std::size_t OpenFds() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

namespace {

RunResult RunCapturing(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& cwd, int timeout_s, bool merged) {
    TempDir capture;
    std::string outp = capture / "stdout", errp = capture / "stderr";
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        alarm(static_cast<unsigned>(timeout_s));  // survives exec: a hang ends as SIGALRM
        dup2(in, 0);
        dup2(out, 1);
        dup2(merged ? out : err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(pid, &wstatus, 0, &usage) < 0) {
    }
    RunResult r;
    r.maxrss_kb = usage.ru_maxrss;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = ReadFile(outp);
    r.err = ReadFile(errp);
    return r;
}

}  // namespace

RunResult Run(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
              int timeout_s) {
    return RunCapturing(exe, args, cwd, timeout_s, false);
}

RunResult RunMerged(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& cwd, int timeout_s) {
    return RunCapturing(exe, args, cwd, timeout_s, true);
}

std::string RealData() {
#ifdef ENTTOOLS_REALDATA
    if (fs::is_directory(ENTTOOLS_REALDATA)) return ENTTOOLS_REALDATA;
#endif
    return "";
}

std::vector<std::string> LinkRealMaps(const std::string& dir) {
    std::vector<std::string> names;
    const std::string real = RealData();
    if (real.empty()) return names;
    for (const char* sub : {"q1", "q2"})
        for (const auto& e : fs::recursive_directory_iterator(real + "/" + sub)) {
            if (!e.is_regular_file() || e.path().extension() != ".bsp") continue;
            std::string rel = fs::relative(e.path(), real).string();
            std::replace(rel.begin(), rel.end(), '/', '_');
            fs::create_symlink(e.path(), fs::path(dir) / rel);
            names.push_back(rel);
        }
    std::sort(names.begin(), names.end());
    return names;
}

int ExtractRealMaps(const std::string& bspgrab, const std::string& dir) {
    LinkRealMaps(dir);
    fs::create_symlink(RealData() + "/pak/copper_pak0.pak", fs::path(dir) / "copper_pak0.pak");
    for (const char* pattern : {"*.bsp", "*.pak"})
        if (int status = Run(bspgrab, {pattern}, dir).status; status != 0) return status;
    return 0;
}

std::string Block(const std::string& classname,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string b = "{\n";
    if (!classname.empty()) b += "\"classname\" \"" + classname + "\"\n";
    for (const auto& [k, v] : fields) b += "\"" + k + "\" \"" + v + "\"\n";
    return b + "}\n";
}

}  // namespace testutil
