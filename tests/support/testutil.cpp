/*
 * The portable half of the test helpers: a temporary folder removed with its contents, whole-file
 * reads and writes, sorted directory listings, a working directory restored on scope exit, capture
 * of what a routine prints to a FILE*, and the real maps laid out for the programs. The real-map
 * helpers build on RealData, which is "" when no map folder was configured, and on the platform
 * files' LinkFile and Run.
 */
#include "testutil.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testutil {

// Permissions are widened first so that remove_all can list and delete entries a test locked. Each
// folder is visited before the iterator descends into it, so it is opened up in time. Symlinks are
// skipped because permissions would follow them to their target. Every call takes the error_code
// form, so the destructor never throws.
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
    // An existing empty file gives "" with *ok true, which tells it apart from a missing one.
    if (ok) *ok = static_cast<bool>(f);
    if (!f) return "";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// old is taken before the change. If entering throws, the object was never built and its
// destructor does not run.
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

std::string RealData() {
#ifdef ENTTOOLS_REALDATA
    if (fs::is_directory(ENTTOOLS_REALDATA)) return ENTTOOLS_REALDATA;
#endif
    return "";
}

// For example, q2/base/maps/x.bsp below RealData() is linked as q2_base_maps_x.bsp. The extension
// test is an exact, case-sensitive match.
std::vector<std::string> LinkRealMaps(const std::string& dir) {
    std::vector<std::string> names;
    const std::string real = RealData();
    if (real.empty()) return names;
    for (const char* sub : {"q1", "q2"})
        for (const auto& e : fs::recursive_directory_iterator(real + "/" + sub)) {
            if (!e.is_regular_file() || e.path().extension() != ".bsp") continue;
            std::string rel = fs::relative(e.path(), real).generic_string();
            std::replace(rel.begin(), rel.end(), '/', '_');
            LinkFile(e.path().string(), (fs::path(dir) / rel).string());
            names.push_back(rel);
        }
    std::sort(names.begin(), names.end());
    return names;
}

int ExtractRealMaps(const std::string& bspgrab, const std::string& dir) {
    LinkRealMaps(dir);
    LinkFile(RealData() + "/pak/copper_pak0.pak", (fs::path(dir) / "copper_pak0.pak").string());
    for (const char* pattern : {"*.bsp", "*.pak"})
        if (int status = Run(bspgrab, {pattern}, dir).status; status != 0) return status;
    return 0;
}

std::string Block(const std::string& classname,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string b = "{\n";
    // Keys and values go in verbatim: Block("light", {{"origin", "0 0 0"}}) gives the lines {,
    // "classname" "light", "origin" "0 0 0" and }.
    if (!classname.empty()) b += "\"classname\" \"" + classname + "\"\n";
    for (const auto& [k, v] : fields) b += "\"" + k + "\" \"" + v + "\"\n";
    return b + "}\n";
}

}  // namespace testutil
