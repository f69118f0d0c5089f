// The reading programs' road into maps and archives: a file named as a map
// or a PACK, its maps walked and each one's entities text read by the
// Reader from memory and recorded by kvcensus's block reading, either as a
// matched file or as a name in a name list.
//
// Input: a byte of parameters (bit 0: the file is named .bsp, else .pak;
// bit 1: its extension in capitals; bit 2: read through a name list), then
// the file's bytes. The walk must account for every map: one text or one
// message each (a map file is one map; an archive every entry named .bsp,
// or one message when it cannot be opened), report failure exactly when it
// gave a message, hand out only bytes of the file, and the Reader must give
// each text's lines by the DOS rules, a list running them into one stream.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "harness.h"
#include "kvcensus.h"
#include "maptexts.h"
#include "reader.h"

namespace {

// Lines of a text as the reading rules make them: CRs dropped, a Ctrl-Z
// ends the text, lines whole.
std::vector<std::string> Lines(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        lines.push_back(line.substr(0, line.find('\0')));  // a line ends at its first NUL
        pos = nl + 1;
    }
    return lines;
}

std::vector<std::string> Read(Reader& reader) {
    std::vector<std::string> lines;
    char* line;
    std::size_t len;
    while (reader.Get(line, len)) lines.emplace_back(line, len);
    return lines;
}

std::size_t CountLines(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

bool IsBsp(const std::string& name) {
    return name.size() >= 4 && FoldedName(name.substr(name.size() - 4)) == ".bsp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    const std::uint8_t params = in.Byte();
    const std::string_view bytes = in.Rest();
    fuzz::TempDir dir;
    std::string ext = params & 1 ? ".bsp" : ".pak";
    if (params & 2) ext = params & 1 ? ".BSP" : ".PAK";
    const std::string path = dir / ("in" + ext);
    fuzz::WriteFile(path, bytes);

    // How many maps the walk must account for.
    std::size_t maps = 1;
    if (!(params & 1)) {
        std::string error;
        const std::unique_ptr<Archive> pack = OpenArchive(path, ArchiveKind::PACK, &error);
        if (pack) {
            maps = 0;
            for (unsigned i = 0; i < pack->Count(); ++i) maps += IsBsp(pack->Name(i));
        }
    }

    std::ostringstream said;
    fuzz::Redirect quiet(std::cerr, said.rdbuf());
    fuzz::NullStream out;
    kvcensus::EntDict entdict;
    const kvcensus::Targets target;
    MapTexts walk("fuzz");
    fuzz::Check(walk.Takes(path), "maptexts: a map or archive name not taken");
    walk.Open(path);
    std::size_t texts = 0;
    std::vector<std::string> all;  // every text's lines, in turn
    std::string shown;
    std::string_view text;
    while (walk.Next(&shown, &text)) {
        ++texts;
        fuzz::Check(text.size() <= bytes.size() && bytes.find(text) != std::string_view::npos,
                    "maptexts: a text that is no part of the file");
        const std::vector<std::string> want = Lines(text);
        all.insert(all.end(), want.begin(), want.end());
        Reader lines(shown.c_str(), text, out);
        fuzz::Check(Read(lines) == want, "maptexts: the Reader's lines of a text");
        Reader reader(shown.c_str(), text, out);
        kvcensus::Read_Blocks(reader, target, entdict);
    }
    const std::size_t messages = CountLines(said.str());
    fuzz::Check(texts + messages == maps, "maptexts: a map neither read nor said");
    fuzz::Check(walk.Failed() == (messages > 0), "maptexts: failure not as said");
    entdict.Write(out);

    if (params & 4) {
        // The same file named in a name list: one stream of the same lines.
        fuzz::WriteFile(dir / "list", path + "\n");
        MapTexts listed("fuzz");
        std::ostringstream progress;
        Reader reader(("@" + dir / "list").c_str(), progress, &listed);
        fuzz::Check(Read(reader) == all, "maptexts: a list's lines of its maps");
        fuzz::Check(CountLines(progress.str()) == texts, "maptexts: a list's announced maps");
        fuzz::Check(listed.Failed() == walk.Failed(), "maptexts: a list's failure");
    }
    return 0;
}
