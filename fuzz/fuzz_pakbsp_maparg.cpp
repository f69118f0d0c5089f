// The ARCHIVE.pak:ENTRY splitter, and the judge of names that extract and
// unlump write under their folder, on any text.
//
// Input: the text, used as the argument and as the name.
//
// Properties: a split gives back the argument as archive + ':' + entry, at
// the first archive extension (".pak", ".pk3", ".pkz", ".dpk", ".zip", any
// case) followed by ':' and an entry name; no split means there is none. A
// name that the judge lets through has no ".." component, does not begin
// with a separator or a drive, holds no control character and ends in a
// file name; and under a folder that holds a file, a folder with a file in
// it, links to a folder outside and to a file, and a dangling link, its
// path meets no link, only folders on the way, and at most a plain file at
// its end.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness.h"
#include "mapsource.h"
#include "safepath.h"

namespace {

std::size_t FirstMark(const std::string& s) {
    for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
        std::string part = s.substr(i, 5);
        for (char& c : part)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool archive = part == ".pak:" || part == ".pk3:" || part == ".pkz:" ||
                             part == ".dpk:" || part == ".zip:";
        if (archive && i + 5 < s.size()) return i;
    }
    return std::string::npos;
}

// The folder names are judged under, made once for the run and removed at
// its end: out/f, out/d/g, out/l -> outside, out/d/m -> ../f, out/z -> a
// name that is not there.
const std::string& Folder() {
    static fuzz::TempDir root;
    static const std::string dir = [] {
        namespace fs = std::filesystem;
        const std::string out = root / "out";
        fs::create_directories(out + "/d");
        fs::create_directories(root / "outside");
        fuzz::WriteFile(out + "/f", "f");
        fuzz::WriteFile(out + "/d/g", "g");
        fs::create_directory_symlink(root / "outside", out + "/l");
        fs::create_symlink("../f", out + "/d/m");
        fs::create_symlink(root / "missing", out + "/z");
        return out;
    }();
    return dir;
}

// Whether the path of a name let through under Folder() is safe to write.
void CheckWalk(const std::string& name) {
    std::string path = Folder(), part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part += name[i];
            continue;
        }
        const bool last = i == name.size();
        if (part.empty() || part == ".") {
            part.clear();
            continue;
        }
        path += "/" + part;
        part.clear();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;  // made new from here on
        fuzz::Check(!S_ISLNK(st.st_mode), "RefusedTarget: a path through a link passed");
        fuzz::Check(last ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode),
                    "RefusedTarget: a path through a file, or onto a folder, passed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    const std::string arg(reinterpret_cast<const char*>(input.data()), input.size());

    std::string archive, entry;
    const bool split = SplitMapArgument(arg, &archive, &entry);
    const std::size_t mark = FirstMark(arg);
    fuzz::Check(split == (mark != std::string::npos), "SplitMapArgument: whether it splits");
    if (split)
        fuzz::Check(archive + ":" + entry == arg && archive.size() == mark + 4 && !entry.empty(),
                    "SplitMapArgument: where it splits");

    if (RefusedTarget(Folder(), arg).empty()) CheckWalk(arg);
    if (!RefusedTarget("/nonexistent-enttools-folder", arg).empty()) return 0;
    fuzz::Check(!arg.empty() && arg[0] != '/' && arg[0] != '\\', "RefusedTarget: an absolute name passed");
    fuzz::Check(!(arg.size() > 1 && arg[1] == ':' && ((arg[0] | 0x20) >= 'a' && (arg[0] | 0x20) <= 'z')),
                "RefusedTarget: a drive passed");
    std::string part;
    for (std::size_t i = 0; i <= arg.size(); ++i) {
        if (i == arg.size() || arg[i] == '/' || arg[i] == '\\') {
            fuzz::Check(part != "..", "RefusedTarget: a \"..\" passed");
            if (i == arg.size()) fuzz::Check(!part.empty() && part != ".", "RefusedTarget: no file name");
            part.clear();
        } else {
            fuzz::Check(static_cast<unsigned char>(arg[i]) >= 0x20 && arg[i] != 0x7f,
                        "RefusedTarget: a control character passed");
            part += arg[i];
        }
    }
    fuzz::Check(NormalName(arg).find("..") == std::string::npos || arg.find("..") != std::string::npos,
                "NormalName: made up a \"..\"");
    return 0;
}
