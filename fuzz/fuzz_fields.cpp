// Get_Field, Split_Field and the Scanner over an arbitrary line, taken from memory.
//
// Besides the sanitizers, each result is held against the field rules as
// written down in entlib.h, computed here the plain way, and the scanner
// against its own contract: a read past the end keeps giving NUL.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "entlib.h"
#include "harness.h"
#include "scanner.h"

namespace {

constexpr std::size_t kField = 128;  // what every caller provides for a field

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next quoted field of `line` from `pos` on, by the rules: text between
// two double quotes, the first 127 characters kept, trailing whitespace
// turned into line feeds; `pos` moves past the closing quote.
std::string ModelNextQuoted(std::string_view line, std::size_t& pos) {
    std::size_t open = line.find('"', pos);
    if (open == std::string_view::npos) {
        pos = line.size();
        return "";
    }
    std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) close = line.size();
    std::string field(line.substr(open + 1, close - open - 1).substr(0, kField - 1));
    for (std::size_t n = field.size(); n > 0 && IsBlank(field[n - 1]); --n) field[n - 1] = '\n';
    pos = close < line.size() ? close + 1 : line.size();
    return field;
}

// A heap block of exactly a field's size, so that writing its 129th byte
// is reported.
std::unique_ptr<char[]> FieldBuffer() { return std::unique_ptr<char[]>(new char[kField]); }

void CheckGetField(const fuzz::ExactText& text) {
    const std::string line(text.c_str(), text.length());
    auto key = FieldBuffer();
    auto value = FieldBuffer();
    Get_Field(text.c_str(), key.get(), value.get());
    std::size_t pos = 0;
    fuzz::Check(ModelNextQuoted(line, pos) == key.get(), "Get_Field: key");
    fuzz::Check(ModelNextQuoted(line, pos) == value.get(), "Get_Field: value");
    fuzz::Check(std::string_view(text.c_str(), text.length()) == line, "Get_Field: the line is only read");

    // In place, the same fields with their lengths, from a line as the
    // reader hands it over: ended by its first NUL, in storage of its size.
    {
        const std::size_t n = std::strlen(text.c_str());
        std::unique_ptr<char[]> inplace(new char[n + 1]);
        std::memcpy(inplace.get(), text.c_str(), n + 1);
        Field f;
        Split_Field(inplace.get(), n, f);
        fuzz::Check(std::string_view(f.key, f.keylen) == key.get() && std::strlen(f.key) == f.keylen,
                    "Split_Field: key");
        fuzz::Check(std::string_view(f.value, f.valuelen) == value.get() && std::strlen(f.value) == f.valuelen,
                    "Split_Field: value");
    }

    // Every further field, as a reader of more than two would take them.
    Scanner scan(text.c_str());
    pos = 0;
    auto dest = FieldBuffer();
    for (std::size_t fields = 0; scan; ++fields) {
        // Each field takes at least one character (its opening quote) or
        // ends the scan, so this many rounds mean the scanner is stuck.
        fuzz::Check(fields <= line.size() + 1, "Get_Next_Quoted: no progress");
        Get_Next_Quoted(scan, dest.get());
        fuzz::Check(ModelNextQuoted(line, pos) == dest.get(), "Get_Next_Quoted: field");
        fuzz::Check(scan.ptr >= text.c_str() && scan.ptr <= text.c_str() + line.size(),
                    "Get_Next_Quoted: scanner outside the text");
    }
}

void CheckScanner(const fuzz::ExactText& text, int skipwhat, int backpos) {
    const std::size_t len = text.length();
    Scanner scan(text.c_str());
    std::size_t reads = 0;
    char c = 'x';
    while (scan) {
        scan >> c;
        ++reads;
        fuzz::Check(reads <= len + 1, "Scanner: reads past the terminator");
    }
    fuzz::Check(reads == len + 1 && c == '\0', "Scanner: ends at the terminator");
    scan >> c;
    fuzz::Check(c == '\0' && !scan && scan.ptr == text.c_str() + len,
                "Scanner: a read past the end gives NUL again");

    int (*const junk[])(char) = {
        [](char ch) { return IsBlank(ch) ? 1 : 0; },
        [](char ch) { return ch != '"' ? 1 : 0; },
        [](char) { return 1; },
    };
    Scanner skip(text.c_str());
    int stopped = skip.Skip(junk[skipwhat % 3]);
    fuzz::Check(skip.good == 1 && skip.ptr <= text.c_str() + len, "Scanner::Skip: stays in the text");
    fuzz::Check(stopped == (*skip.ptr != '\0' ? 1 : 0), "Scanner::Skip: result");

    Scanner step(text.c_str());
    for (std::size_t i = 0; step; ++i) {
        fuzz::Check(i <= len + 1, "Scanner::Next: no progress");
        fuzz::Check(step.Peek() <= text.c_str() + len, "Scanner::Peek: past the terminator");
        step.Next();
    }

    BackScanner back(text.c_str(), backpos);
    const int want = backpos < 0 ? 0 : static_cast<int>(std::min<std::size_t>(len, static_cast<std::size_t>(backpos)));
    fuzz::Check(back.Pos() == want && back.Start() == text.c_str(), "BackScanner: clamped position");
}

void CheckSpawnflags(const fuzz::ExactText& text) {
    const char* s = text.c_str();
    const int got = shave_spawnflags(s);
    fuzz::Check(got >= 0 && got <= 255, "shave_spawnflags: range");
    // Where the number fits a long, the standard scan is the reference; the
    // low 8 bits of a two's complement value are those of its unsigned form.
    const char* p = s;
    while (IsBlank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    std::size_t digits = std::strspn(p, "0123456789");
    if (digits <= 18) {
        errno = 0;
        long v = std::strtol(s, nullptr, 10);
        fuzz::Check(got == static_cast<int>(static_cast<unsigned long>(v) & 0xFFu),
                    "shave_spawnflags: differs from the standard scan");
    }
    fuzz::Check(blank_spawnflags("spawnflags", s) == (got == 0 ? 1 : 0),
                "blank_spawnflags: judges the value's low 8 bits");
    fuzz::Check(blank_spawnflags(s, "0") == (std::strcmp(s, "spawnflags") == 0 ? 1 : 0),
                "blank_spawnflags: judges the key exactly");
}

void CheckStrchp(const fuzz::ExactText& text) {
    fuzz::ExactText copy(std::string_view(text.c_str(), text.length()));
    strchp(copy.c_str());
    const std::string_view before(text.c_str(), text.length());
    const std::string_view after(copy.c_str(), copy.size());
    std::size_t keep = before.size();
    while (keep > 0 && IsBlank(before[keep - 1])) --keep;
    fuzz::Check(after.substr(0, keep) == before.substr(0, keep) &&
                    after.find_first_not_of('\n', keep) == std::string_view::npos,
                "strchp: trailing whitespace becomes line feeds, nothing else changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ExactCopy input(data, size);
    fuzz::InputReader in(input.data(), input.size());
    // Two bytes for the scanner's own parameters; the rest is the line.
    const int skipwhat = in.Byte();
    const int backpos = static_cast<std::int8_t>(in.Byte());
    const fuzz::ExactText line(in.Rest());

    CheckGetField(line);
    CheckScanner(line, skipwhat, backpos);
    CheckSpawnflags(line);
    CheckStrchp(line);
    return 0;
}
