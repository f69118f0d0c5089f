// Reader, and the DOS text file under it.
#include "reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::CaptureStream;
using testutil::ScopedChdir;
using testutil::TempDir;
using testutil::WriteFile;

// Every line of the reader, with the length-limited form (len > 0), the
// in-place form with its length (len 0) or the in-place form alone (len -1).
constexpr int kView = -1;

std::vector<std::string> AllLines(Reader& r, int len) {
    std::vector<std::string> v;
    if (len == kView) {
        const char* line = nullptr;
        while (r.Get(line)) v.emplace_back(line);
    } else if (len > 0) {
        std::vector<char> line(static_cast<std::size_t>(len) + 1, '#');
        while (r.Get(line.data(), len)) {
            EXPECT_EQ(line[static_cast<std::size_t>(len)], '#');  // no write past `len` bytes
            v.emplace_back(line.data());
        }
    } else {
        char* line = nullptr;
        std::size_t n = 0;
        while (r.Get(line, n)) {
            EXPECT_EQ(std::strlen(line), n);
            v.emplace_back(line, n);
        }
    }
    return v;
}

// The reading rules, written plainly: CRs dropped, Ctrl-Z ends the
// text, then lines of at most len - 1 characters (no limit for len 0 or
// below).
std::vector<std::string> Model(const std::string& bytes, int len) {
    std::string text;
    for (char c : bytes) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::string line;
        if (len == 1) {  // no character fits: the line is consumed, empty
            const std::size_t nl = text.find('\n', pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            lines.push_back(line);
            continue;
        }
        while (len <= 0 || line.size() < static_cast<std::size_t>(len - 1)) {
            if (pos == text.size()) break;
            char c = text[pos++];
            if (c == '\n') break;
            line += c;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ReadOne(const std::string& path, int len, std::string* out = nullptr,
                                 std::string* err = nullptr) {
    CaptureStream cap(std::cerr);
    std::ostringstream progress;
    Reader r(path.c_str(), progress);
    std::vector<std::string> v = AllLines(r, len);
    if (out) *out = progress.str();
    if (err) *err = cap.str();
    return v;
}

using Lines = std::vector<std::string>;

// ---- one-file form --------------------------------------------------------

TEST(Reader, OneFileOfThreeLines) {
    TempDir t;
    WriteFile(t / "a.ent", "{\n\"classname\" \"light\"\n}\n");
    CaptureStream cap(std::cerr);
    std::ostringstream progress;
    Reader r((t / "a.ent").c_str(), progress);
    EXPECT_EQ(r.inp_opened, 1u);
    EXPECT_EQ(r.outpt, &progress);
    char line[127];
    ASSERT_EQ(r.Get(line, 127), 1u);
    EXPECT_STREQ(line, "{");
    ASSERT_EQ(r.Get(line, 127), 1u);
    EXPECT_STREQ(line, "\"classname\" \"light\"");
    ASSERT_EQ(r.Get(line, 127), 1u);
    EXPECT_STREQ(line, "}");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Get(line, 127), 0u);
    char* s;
    std::size_t n;
    EXPECT_EQ(r.Get(s, n), 0u);
    EXPECT_EQ(progress.str(), "");  // no progress line in the one-file form
    EXPECT_EQ(cap.str(), "");
}

TEST(Reader, OneFileMissing) {
    TempDir t;
    std::string name = t / "missing.ent";
    CaptureStream cap(std::cerr);
    std::ostringstream progress;
    Reader r(name.c_str(), progress);
    EXPECT_EQ(cap.str(), "Bad file: " + name + "\n");  // at construction
    EXPECT_EQ(r.inp_opened, 0u);
    char line[127];
    EXPECT_EQ(r.Get(line, 127), 0u);
    EXPECT_EQ(r.Get(line, 127), 0u);
    EXPECT_EQ(progress.str(), "");
    EXPECT_EQ(cap.str(), "Bad file: " + name + "\n");
}

TEST(Reader, DirectoryIsABadFile) {
    TempDir t;
    std::string err;
    EXPECT_EQ(ReadOne(t.path(), 127, nullptr, &err), Lines{});
    EXPECT_EQ(err, "Bad file: " + t.path() + "\n");
}

// Each file of the set that could not be read whole counts, so that a
// program can tell its report lacks it: one that does not open, and one
// whose reading fails part way (/proc/self/mem fails its first read), each
// with its Bad file line when the failure is met.
TEST(Reader, FilesNotReadWholeAreCounted) {
    TempDir t;
    WriteFile(t / "good.ent", "G\n");
    WriteFile(t / "l", t / "good.ent" + " " + t / "none.ent" + " /proc/self/mem " + t / "good.ent");
    struct Case {
        std::string name;
        std::string progress, errors;
        unsigned bad;
    };
    const Case cases[] = {
        {t / "good.ent", "", "", 0},
        {t / "none.ent", "", "Bad file: " + t / "none.ent\n", 1},
        {"/proc/self/mem", "", "Bad file: /proc/self/mem\n", 1},
        {"@" + t / "l", t / "good.ent\n/proc/self/mem\n" + t / "good.ent\n",
         "Bad file: " + t / "none.ent\nBad file: /proc/self/mem\n", 2},
        {"@" + t / "nolist", "", "Bad file: " + t / "nolist\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStream cap(std::cerr);
        std::ostringstream progress;
        Reader r(c.name.c_str(), progress);
        char* line;
        std::size_t n;
        while (r.Get(line, n)) EXPECT_STREQ("G", line);
        EXPECT_EQ(0u, r.Get(line, n));
        EXPECT_EQ(c.progress, progress.str());
        EXPECT_EQ(c.errors, cap.str());
        EXPECT_EQ(c.bad, r.BadFiles());
    }
}

struct SplitCase {
    const char* name;
    std::string bytes;
    int len;  // 0: the whole-line form
    Lines lines;
};

class ReaderLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReaderLines, LineRules) {
    const SplitCase& c = GetParam();
    TempDir t;
    WriteFile(t / "f.ent", c.bytes);
    Lines got = ReadOne(t / "f.ent", c.len);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(got, Model(c.bytes, c.len));  // the model agrees with the table
    if (c.len == 0) {
        EXPECT_EQ(ReadOne(t / "f.ent", kView), c.lines);
    }
}

std::string Chars(std::size_t n, char c = 'x') { return std::string(n, c); }
std::string SplitName(const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderLines,
    ::testing::Values(
        SplitCase{"Line300", Chars(300) + "\n", 127, {Chars(126), Chars(126), Chars(48)}},
        SplitCase{"Line126", Chars(126) + "\nz\n", 127, {Chars(126), "", "z"}},
        SplitCase{"Line127", Chars(127) + "\n", 127, {Chars(126), "x"}},
        SplitCase{"Line125", Chars(125) + "\n", 127, {Chars(125)}},
        SplitCase{"Line252", Chars(252) + "\n", 127, {Chars(126), Chars(126), ""}},
        SplitCase{"Line126AtEof", Chars(126), 127, {Chars(126)}},
        SplitCase{"Whole300", Chars(300) + "\n", 0, {Chars(300)}},
        SplitCase{"Whole126", Chars(126) + "\nz\n", 0, {Chars(126), "z"}},
        SplitCase{"Len2", "abc\n\nd", 2, {"a", "b", "c", "", "", "d"}},
        SplitCase{"Len1", "", 1, {}},
        SplitCase{"Crlf", "{\r\n\"a\" \"b\"\r\n}\r\n", 127, {"{", "\"a\" \"b\"", "}"}},
        SplitCase{"CrlfWhole", "{\r\n}\r\n", 0, {"{", "}"}},
        SplitCase{"LoneCrDropped", "a\rb\r\r\nc\r", 127, {"ab", "c"}},
        SplitCase{"CrDoesNotCount", Chars(3, '\r') + Chars(126) + "\r\n", 127, {Chars(126), ""}},
        SplitCase{"CtrlZEnds", "a\nb\x1a" "c\nd\n", 127, {"a", "b"}},
        SplitCase{"CtrlZFirst", "\x1a" "a\n", 127, {}},
        SplitCase{"CtrlZAfterLf", "a\n\x1a\n\n", 0, {"a"}},
        SplitCase{"EmptyFile", "", 127, {}},
        SplitCase{"EmptyLines", "\n\n", 127, {"", ""}},
        SplitCase{"OnlyCr", "\r\r", 127, {}},
        SplitCase{"LastLineWithoutLf", "a\nb", 127, {"a", "b"}},
        SplitCase{"LastLineWithoutLfWhole", "a\nb", 0, {"a", "b"}},
        SplitCase{"NoExtraEmptyLine", "a\n", 127, {"a"}},
        SplitCase{"HighBytesAndTabs", "\"k\xe9\"\t\"\xff\"\n", 127, {"\"k\xe9\"\t\"\xff\""}}),
    SplitName);

TEST(Reader, NulBytesEndTheLineInPlace) {
    TempDir t;
    WriteFile(t / "n.ent", std::string("a\0b\nc\n", 6));
    // The line and its length end at the NUL, and the next line is intact.
    EXPECT_EQ(ReadOne(t / "n.ent", 0), (Lines{"a", "c"}));
    EXPECT_EQ(ReadOne(t / "n.ent", kView), (Lines{"a", "c"}));
}

TEST(Reader, LengthBelowOneReadsNothing) {
    TempDir t;
    WriteFile(t / "a.ent", "abc\n");
    std::ostringstream progress;
    Reader r((t / "a.ent").c_str(), progress);
    char line[4] = "zzz";
    EXPECT_EQ(r.Get(line, 0), 0u);
    EXPECT_EQ(r.Get(line, -5), 0u);
    EXPECT_STREQ(line, "zzz");
    EXPECT_EQ(r.Get(line, 4), 1u);
    EXPECT_STREQ(line, "abc");
}

// Big files with lines of every length, CRs and long lines across the
// reader's 64 KiB block boundaries: both forms agree with the model.
std::string RandomText(unsigned seed, std::size_t target, bool crlf) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < target) {
        std::size_t n;
        switch (rng() % 8) {
            case 0: n = 0; break;
            case 1: n = 125 + rng() % 4; break;
            case 2: n = 250 + rng() % 6; break;
            case 3: n = 70000 + rng() % 1000; break;  // longer than a block
            default: n = rng() % 400; break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            unsigned r = static_cast<unsigned>(rng() % 100);
            s += r == 0 ? '\r' : r == 1 ? '\xe9' : static_cast<char>('a' + r % 26);
        }
        s += crlf ? "\r\n" : "\n";
    }
    return s;
}

TEST(Reader, AgreesWithTheModelAcrossBlocks) {
    TempDir t;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::string text = RandomText(seed, 400000, seed == 2);
        if (seed == 3) text.pop_back();  // a last line without its line feed
        WriteFile(t / "big.ent", text);
        for (int len : {kView, 0, 2, 3, 127, 128, 4096, 100000}) {
            Lines got = ReadOne(t / "big.ent", len);
            Lines want = Model(text, len);
            EXPECT_EQ(got.size(), want.size()) << "seed " << seed << " len " << len;
            EXPECT_TRUE(got == want) << "seed " << seed << " len " << len;
        }
    }
}

// A length of 1 holds no character: every physical line comes back empty,
// once, and the reader gets to the end (it used to stand still on a line).
TEST(Reader, LengthOneGivesEachLineEmptyAndEnds) {
    const TextFiles files = {{"a", "\n\nab\r\n\nlast"}};
    std::ostringstream progress;
    Reader r("a", progress, files);
    char line[1] = {'#'};
    int got = 0;
    while (got < 10 && r.Get(line, 1)) {
        EXPECT_EQ('\0', line[0]);
        ++got;
    }
    EXPECT_EQ(5, got);
}

// CR LF pairs, lone CRs, NULs and a last line without its line feed, put at
// random places around the first block edge: every form of Get agrees with
// the model, and the in-place length is the line's up to its first NUL.
// Small blocks put the pieces across several edges, and lines longer than
// a block, in a short text.
TEST(Reader, EdgePlacementsAgreeWithTheModel) {
    std::mt19937 rng(99);
    const char* const pieces[] = {"\r\n", "\n", "\r", "\r\r\n", "(a NUL)", "ab"};
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{64}, std::size_t{65}, DosTextFile::kBlock}) {
        SCOPED_TRACE(block);
        // The programs' own block: fewer rounds, each of 64 KiB.
        const int rounds = block == DosTextFile::kBlock ? 20 : 300;
        for (int round = 0; round < rounds; ++round) {
            std::string text(block > 8 ? block - 8 + rng() % 8 : rng() % (block + 1), 'x');
            for (std::size_t i = 0; i < text.size(); i += 1 + rng() % 250) text[i] = '\n';
            for (int k = 0; k < 6; ++k) {
                const std::size_t p = rng() % 6;
                text += p == 4 ? std::string(1, '\0') : std::string(pieces[p]);
                text += std::string(rng() % 3, 'y');
            }
            if (rng() % 2) text += "\n";
            const TextFiles files = {{"e", text}};
            for (int len : {kView, 0, 1, 2, 127}) {
                CaptureStream cap(std::cerr);
                std::ostringstream progress;
                Reader r("e", progress, &files, block);
                Lines want = Model(text, len);
                if (len <= 0)  // in place, a line ends at its first NUL
                    for (std::string& l : want) l = l.substr(0, l.find('\0'));
                else
                    for (std::string& l : want) l = l.c_str();
                ASSERT_EQ(want, AllLines(r, len)) << "round " << round << " len " << len;
            }
        }
    }
}

// A name of the name list that crosses the block edge is read whole.
TEST(ReaderList, NameAcrossTheBlockEdge) {
    const std::size_t block = DosTextFile::kBlock;
    for (std::size_t at = block - 6; at <= block + 1; ++at) {
        const TextFiles files = {{"list", std::string(at, ' ') + "e.ent\r\n"}, {"e.ent", "x\n"}};
        CaptureStream cap(std::cerr);
        std::ostringstream progress;
        Reader r("@list", progress, files);
        EXPECT_EQ(Lines{"x"}, AllLines(r, 127)) << at;
        EXPECT_EQ("e.ent\n", progress.str()) << at;
        EXPECT_EQ("", cap.str()) << at;
    }
}

TEST(Reader, BoundaryBytesAtTheBlockEdge) {
    TempDir t;
    const std::size_t block = DosTextFile::kBlock;
    // A CR LF split by the block boundary, a line feed as the block's last
    // byte, and a Ctrl-Z as the first byte of the next block.
    for (std::size_t at : {block - 2, block - 1, block, block + 1}) {
        std::string crlf = Chars(at - 1) + "\r\nnext\r\n";
        WriteFile(t / "e.ent", crlf);
        EXPECT_EQ(ReadOne(t / "e.ent", 0), (Lines{Chars(at - 1), "next"})) << at;
        EXPECT_EQ(ReadOne(t / "e.ent", kView), (Lines{Chars(at - 1), "next"})) << at;
        std::string z = Chars(at) + "\x1a" + "tail\n";
        WriteFile(t / "z.ent", z);
        EXPECT_EQ(ReadOne(t / "z.ent", 0), Lines{Chars(at)}) << at;
        EXPECT_EQ(ReadOne(t / "z.ent", kView), Lines{Chars(at)}) << at;
        EXPECT_EQ(ReadOne(t / "z.ent", 127), Model(z, 127)) << at;
    }
    // A file of nothing but CRs spanning several blocks, then a line.
    WriteFile(t / "cr.ent", Chars(3 * block, '\r') + "x\n");
    EXPECT_EQ(ReadOne(t / "cr.ent", 127), Lines{"x"});
}

// ---- list form --------------------------------------------------------------

// What the reader did, in order: lines ("L:"), progress lines ("P:") and
// error lines ("E:"), as observed after each Get.
std::vector<std::string> Events(const std::string& name, int len = 127,
                                ListedTexts* listed = nullptr) {
    std::vector<std::string> events;
    CaptureStream cap(std::cerr);
    std::ostringstream progress;
    Reader r(name.c_str(), progress, listed);
    std::size_t seen_out = 0, seen_err = 0;
    auto drain = [&] {
        std::string o = progress.str(), e = cap.str();
        std::istringstream os(o.substr(seen_out)), es(e.substr(seen_err));
        std::string s;
        while (std::getline(es, s)) events.push_back("E:" + s);
        while (std::getline(os, s)) events.push_back("P:" + s);
        seen_out = o.size();
        seen_err = e.size();
    };
    drain();
    for (;;) {
        std::string line;
        std::vector<char> buf(static_cast<std::size_t>(len > 0 ? len : 1));
        const char* view = nullptr;
        char* inplace = nullptr;
        std::size_t n = 0;
        unsigned got = len > 0 ? r.Get(buf.data(), len) : len == kView ? r.Get(view) : r.Get(inplace, n);
        if (len == 0 && got) line.assign(inplace, n);
        if (len > 0) line = buf.data();
        if (len == kView && got) line = view;
        drain();
        if (!got) break;
        events.push_back("L:" + line);
    }
    char sink[127];
    EXPECT_EQ(r.Get(sink, 127), 0u);  // 0 again after the end
    drain();
    return events;
}

TEST(ReaderList, MissingNameBetweenTwoGoodOnes) {
    TempDir t;
    WriteFile(t / "one.ent", "1a\n1b\n");
    WriteFile(t / "three.ent", "3a\n");
    WriteFile(t / "list.txt", t / "one.ent" + "\n" + t / "two.ent" + "\n" + t / "three.ent" + "\n");
    for (int len : {127, 0, kView}) {
        EXPECT_EQ(Events("@" + t / "list.txt", len),
                  (std::vector<std::string>{"P:" + t / "one.ent", "L:1a", "L:1b",
                                            "E:Bad file: " + t / "two.ent", "P:" + t / "three.ent",
                                            "L:3a"}));
    }
}

// Names that stand for texts in memory, several or none each, as the
// reading programs' maps and archives do: "<name>:<i>" for each text.
class FakeArchives : public ListedTexts {
public:
    std::map<std::string, std::vector<std::string>> archives;
    bool Takes(const std::string& name) const override { return archives.count(name) != 0; }
    void Open(const std::string& name) override {
        opened = name;
        next = 0;
        if (archives[name].empty()) std::cerr << name << ": holds nothing\n";
    }
    bool Next(std::string* shown, std::string_view* text) override {
        const std::vector<std::string>& texts = archives[opened];
        if (next == texts.size()) return false;
        *shown = opened + ":" + std::to_string(next);
        *text = texts[next++];
        return true;
    }

private:
    std::string opened;
    std::size_t next = 0;
};

// Each text of a name that the hook takes is read as one more listed file:
// announced, read by the DOS rules, a text without lines announced alone;
// the names around it are files as ever.
TEST(ReaderList, TakenNamesReadAsListedTexts) {
    TempDir t;
    WriteFile(t / "one.ent", "1a\n1b\n");
    WriteFile(t / "three.ent", "3a\n");
    WriteFile(t / "list", t / "one.ent" + " two.pak none.pak\n" + t / "three.ent two.pak\n");
    FakeArchives fake;
    fake.archives["two.pak"] = {"A1\r\nA2", "", "\x1a" "gone\n", "C\n"};
    fake.archives["none.pak"] = {};
    for (int len : {127, 0, kView}) {
        EXPECT_EQ(Events("@" + t / "list", len, &fake),
                  (std::vector<std::string>{"P:" + t / "one.ent", "L:1a", "L:1b", "P:two.pak:0",
                                            "L:A1", "L:A2", "P:two.pak:1", "P:two.pak:2",
                                            "P:two.pak:3", "L:C", "E:none.pak: holds nothing",
                                            "P:" + t / "three.ent", "L:3a", "P:two.pak:0", "L:A1",
                                            "L:A2", "P:two.pak:1", "P:two.pak:2", "P:two.pak:3",
                                            "L:C"}));
    }
    // Without the hook the same names are files, and missing ones.
    EXPECT_EQ(Events("@" + t / "list")[3], "E:Bad file: two.pak");
}

// A text in memory is read as a file that holds it, under the name given,
// which is never taken for a list.
TEST(Reader, OneTextInMemory) {
    std::ostringstream progress;
    CaptureStream cap(std::cerr);
    const std::string text = "{\r\nx\r\n}\x1a" "junk\n";
    Reader r("@named.pak:maps/a.bsp", text, progress);
    EXPECT_EQ(r.currfile, "@named.pak:maps/a.bsp");
    EXPECT_EQ(AllLines(r, 0), (std::vector<std::string>{"{", "x", "}"}));
    EXPECT_EQ(progress.str() + cap.str(), "");
}

TEST(ReaderList, NamesSeparatedByAnyWhitespace) {
    TempDir t;
    WriteFile(t / "a.ent", "A\n");
    WriteFile(t / "b.ent", "B\n");
    WriteFile(t / "c.ent", "C");
    const std::vector<std::string> want = {"P:" + t / "a.ent", "L:A", "P:" + t / "b.ent",
                                           "L:B", "P:" + t / "c.ent", "L:C"};
    // Blanks on one line, tabs and CR LF, and a last name without a line end.
    WriteFile(t / "l1", t / "a.ent" + " " + t / "b.ent" + "   " + t / "c.ent" + "\n");
    WriteFile(t / "l2", "\n\t " + t / "a.ent" + "\r\n\t" + t / "b.ent" + "\v\f" + t / "c.ent");
    EXPECT_EQ(Events("@" + t / "l1"), want);
    EXPECT_EQ(Events("@" + t / "l2"), want);
}

TEST(ReaderList, EmptyAndMissingLists) {
    TempDir t;
    WriteFile(t / "empty", "");
    WriteFile(t / "blank", " \r\n\t\n");
    EXPECT_EQ(Events("@" + t / "empty"), std::vector<std::string>{});
    EXPECT_EQ(Events("@" + t / "blank"), std::vector<std::string>{});
    // A list that cannot be opened is reported by its own name.
    EXPECT_EQ(Events("@" + t / "nolist"), std::vector<std::string>{"E:Bad file: " + t / "nolist"});
}

TEST(ReaderList, EmptyFileGetsItsProgressLineAndYieldsNothing) {
    TempDir t;
    WriteFile(t / "e.ent", "");
    WriteFile(t / "z.ent", "\x1a" "junk\n");
    WriteFile(t / "f.ent", "F\n");
    WriteFile(t / "l", t / "e.ent" + "\n" + t / "z.ent" + "\n" + t / "f.ent\n");
    EXPECT_EQ(Events("@" + t / "l"), (std::vector<std::string>{"P:" + t / "e.ent", "P:" + t / "z.ent",
                                                               "P:" + t / "f.ent", "L:F"}));
}

TEST(ReaderList, AllNamesBadAndDirectoriesAreBad) {
    TempDir t;
    WriteFile(t / "l", t / "x.ent " + t.path() + "\n");
    EXPECT_EQ(Events("@" + t / "l"),
              (std::vector<std::string>{"E:Bad file: " + t / "x.ent", "E:Bad file: " + t.path()}));
}

TEST(ReaderList, AtNameIsAlwaysAList) {
    TempDir t;
    WriteFile(t / "@x.ent", "{\n}\n");  // an entity file whose name begins with @
    ScopedChdir here(t.path());
    EXPECT_EQ(Events("@x.ent"), std::vector<std::string>{"E:Bad file: x.ent"});  // the list x.ent
    WriteFile(t / "x.ent", "@x.ent\n");                         // now the list names it
    EXPECT_EQ(Events("@x.ent"), (std::vector<std::string>{"P:@x.ent", "L:{", "L:}"}));
}

TEST(ReaderList, RelativeNamesAndBackslashes) {
    TempDir t;
    WriteFile(t / "sub/a.ent", "A\n");
    WriteFile(t / "sub/list", "a.ent\n");
    ScopedChdir here(t.path());
    // Relative to the current directory, not to the list; backslashes are
    // turned into slashes for the system and kept in the texts shown.
    WriteFile(t / "l", "sub\\a.ent sub\\b.ent sub/a.ent\n");
    EXPECT_EQ(Events("@l"), (std::vector<std::string>{"P:sub\\a.ent", "L:A", "E:Bad file: sub\\b.ent",
                                                      "P:sub/a.ent", "L:A"}));
    EXPECT_EQ(Events("@sub\\list"), std::vector<std::string>{"E:Bad file: a.ent"});
    std::string out;
    EXPECT_EQ(ReadOne("sub\\a.ent", 127, &out), Lines{"A"});
    EXPECT_EQ(out, "");
    std::string err;
    ReadOne("sub\\none.ent", 127, nullptr, &err);
    EXPECT_EQ(err, "Bad file: sub\\none.ent\n");
}

TEST(ReaderList, NamesOfAnyLength) {
    TempDir t;
    // Each component stays under the file system's limit; the whole name
    // is far longer than 255 characters.
    std::string dir = t / std::string(200, 'd') + "/" + std::string(200, 'e');
    std::string name = dir + "/" + std::string(200, 'f') + ".ent";
    ASSERT_GT(name.size(), 600u);
    WriteFile(name, "long\n");
    EXPECT_EQ(ReadOne(name, 127), Lines{"long"});
    WriteFile(t / "l", "  " + name + "  " + name + "x\n");
    EXPECT_EQ(Events("@" + t / "l"),
              (std::vector<std::string>{"P:" + name, "L:long", "E:Bad file: " + name + "x"}));
    // A list whose first name follows more than a block of blanks.
    WriteFile(t / "l2", std::string(DosTextFile::kBlock + 10, ' ') + name);
    EXPECT_EQ(Events("@" + t / "l2"), (std::vector<std::string>{"P:" + name, "L:long"}));

    std::ostringstream progress;
    Reader r(name.c_str(), progress);
    EXPECT_EQ(r.currfile, name);
    char shown[256 + 1];
    shown[256] = '#';
    r.FileName(shown);
    EXPECT_EQ(std::string(shown), name.substr(0, 255));
    EXPECT_EQ(shown[256], '#');
}

TEST(ReaderList, NewFileCanBeReplaced) {
    struct Quiet : Reader {
        using Reader::Reader;
        std::vector<std::string> opened;
        void NewFile() override { opened.push_back(currfile + (inp.IsOpen() ? "" : "!")); }
    };
    TempDir t;
    WriteFile(t / "a.ent", "A\n");
    WriteFile(t / "l", t / "a.ent " + t / "b.ent\n");
    CaptureStream cap(std::cerr);
    std::ostringstream progress;
    Quiet q(("@" + t / "l").c_str(), progress);
    EXPECT_EQ(AllLines(q, 127), Lines{"A"});
    EXPECT_EQ(q.opened, (std::vector<std::string>{t / "a.ent", t / "b.ent!"}));
    EXPECT_EQ(progress.str(), "");
    EXPECT_EQ(cap.str(), "");
    EXPECT_EQ(q.inp_opened, 1u);
}

TEST(ReaderList, ManyFilesInTurnAgreeWithTheModel) {
    TempDir t;
    std::string list;
    Lines want;
    for (unsigned i = 0; i < 20; ++i) {
        std::string text = RandomText(100 + i, 5000 + 3000 * i, i % 3 == 0);
        std::string name = t / ("m" + std::to_string(i) + ".ent");
        WriteFile(name, text);
        list += name + (i % 2 ? " " : "\n");
        Lines part = Model(text, 127);
        want.insert(want.end(), part.begin(), part.end());
    }
    WriteFile(t / "l", list);
    std::ostringstream progress;
    Reader r(("@" + t / "l").c_str(), progress);
    EXPECT_TRUE(AllLines(r, 127) == want);
    // Whole lines without a copy, across the same files.
    Lines whole;
    for (unsigned i = 0; i < 20; ++i) {
        Lines part = Model(testutil::ReadFile(t / ("m" + std::to_string(i) + ".ent")), 0);
        whole.insert(whole.end(), part.begin(), part.end());
    }
    Reader v(("@" + t / "l").c_str(), progress);
    EXPECT_TRUE(AllLines(v, kView) == whole);
}

TEST(DosTextFile, WordsAndLines) {
    TempDir t;
    WriteFile(t / "w", "  one\ttwo\r\nthree\x1a four");
    DosTextFile f;
    EXPECT_FALSE(f.IsOpen());
    std::string w;
    EXPECT_FALSE(f.ReadWord(w));  // nothing open
    ASSERT_TRUE(f.Open((t / "w").c_str()));
    EXPECT_TRUE(f.ReadWord(w));
    EXPECT_EQ(w, "one");
    std::string rest;
    EXPECT_TRUE(f.ReadLine(rest));  // the rest of the line after the word
    EXPECT_EQ(rest, "\ttwo");
    EXPECT_TRUE(f.ReadWord(w));
    EXPECT_EQ(w, "three");
    EXPECT_FALSE(f.ReadWord(w));
    EXPECT_FALSE(f.ReadLine(rest));
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Open((t / "nothing").c_str()));
}

}  // namespace
