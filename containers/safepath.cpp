#include "safepath.h"

#include <vector>

#include "osfiles.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> Components(const std::string& name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (IsSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

std::string NormalName(const std::string& name) {
    std::string normal;
    for (const std::string& part : Components(name)) {
        if (part.empty() || part == ".") continue;
        if (!normal.empty()) normal += '/';
        normal += part;
    }
    return normal;
}

std::string RefusedTarget(const std::string& dir, const std::string& given, bool folder) {
    std::string name = given;
    while (folder && !name.empty() && IsSeparator(name.back())) name.pop_back();
    if (given.empty()) return "empty name";
    if (name.empty()) return "absolute name";  // a folder name of separators only
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "name holds a control character";
    if (IsSeparator(name[0])) return "absolute name";
    const char first = static_cast<char>(name[0] | 0x20);
    if (name.size() > 1 && name[1] == ':' && first >= 'a' && first <= 'z')
        return "name with a drive";
    const std::vector<std::string> parts = Components(name);
    for (const std::string& part : parts)
        if (part == "..") return "name climbs out of the folder with \"..\"";
    // A name the system would store under another name, or not as a file
    // (a device, a stream of another file), is not the name asked for.
    for (const std::string& part : parts)
        if (std::string why = ReservedNameReason(part); !why.empty()) return why;
    if (parts.back().empty() || parts.back() == ".") return "name without a file name";

    // Each component that exists already: a real folder on the way, at most
    // a plain file at the end, and no symbolic link anywhere.
    std::string path = dir.empty() ? "." : dir;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i] == ".") continue;
        path += '/';
        path += parts[i];
        // What does not exist yet is made new; what cannot be looked at
        // cannot be written either, and the write reports it.
        const PathKind kind = LinkInfo(path.c_str()).kind;
        if (kind == PathKind::None) return "";
        if (kind == PathKind::Link) return path + " is a symbolic link";
        const bool last = i + 1 == parts.size();
        if ((!last || folder) && kind != PathKind::Folder) return path + " is not a folder";
        if (last && !folder && kind == PathKind::Folder) return path + " is a folder";
        if (last && !folder && kind != PathKind::File) return path + " is not a plain file";
    }
    return "";
}
