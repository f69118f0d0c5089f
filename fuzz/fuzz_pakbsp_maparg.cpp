// The ARCHIVE.pak:ENTRY splitter, and the judge of names that extract and
// unlump write under their folder, on any text.
//
// Input: the text, used as the argument and as the name.
//
// Properties: a split gives back the argument as archive + ':' + entry, at
// the first ".pak:" of it, with an entry name; no split means no ".pak:"
// with anything behind it. A name that the judge lets through (under a
// folder that does not exist, so only the name's own form counts) has no
// ".." component, does not begin with a separator or a drive, holds no
// control character and ends in a file name.
#include <cstdint>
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
        if (part == ".pak:" && i + 5 < s.size()) return i;
    }
    return std::string::npos;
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
