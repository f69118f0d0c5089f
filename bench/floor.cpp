// The least that reading entity files costs: each named file is read in
// blocks of 64 KiB, each line found with memchr, and the four quotes of
// every line inside an entity block located; nothing is kept. The reading
// programs do all of this and more, so their times are shown as multiples
// of this one's.
//
//   floor <file>...
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Counts {
    unsigned long lines = 0, fields = 0;
};

// One line: inside a block, find its quotes as a field split would.
void Line(const char* s, std::size_t n, bool& inblock, Counts& c) {
    ++c.lines;
    if (n > 0 && s[0] == '{') inblock = true;
    if (n > 0 && s[0] == '}') inblock = false;
    if (!inblock) return;
    const char* p = s;
    const char* e = s + n;
    int quotes = 0;
    for (; quotes < 4; ++quotes) {
        const void* q = std::memchr(p, '"', static_cast<std::size_t>(e - p));
        if (!q) break;
        p = static_cast<const char*>(q) + 1;
    }
    if (quotes == 4) ++c.fields;
}

}  // namespace

int main(int argc, char** argv) {
    static char block[1 << 16];
    Counts c;
    std::string carry;  // a line across a block end
    for (int i = 1; i < argc; ++i) {
        std::FILE* f = std::fopen(argv[i], "rb");
        if (!f) continue;
        std::setvbuf(f, nullptr, _IONBF, 0);
        bool inblock = false;
        carry.clear();
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) {
            const char* p = block;
            const char* e = block + got;
            while (p < e) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
                if (!nl) {
                    carry.append(p, static_cast<std::size_t>(e - p));
                    break;
                }
                if (!carry.empty()) {
                    carry.append(p, static_cast<std::size_t>(nl - p));
                    Line(carry.data(), carry.size(), inblock, c);
                    carry.clear();
                } else {
                    Line(p, static_cast<std::size_t>(nl - p), inblock, c);
                }
                p = nl + 1;
            }
        }
        if (!carry.empty()) Line(carry.data(), carry.size(), inblock, c);
        std::fclose(f);
    }
    std::printf("%lu lines, %lu fields\n", c.lines, c.fields);
    return 0;
}
