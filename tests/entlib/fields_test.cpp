// Get_Field, Split_Field, Get_Next_Quoted, strchp, shave_spawnflags,
// blank_spawnflags and not_spawnflags.
#include "entlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two hundred letters cycling a to z, longer than the 127 characters a field can hold, so any cut
// shows where it fell.
const std::string k200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}();

struct FieldCase {
    const char* name;
    std::string line;
    std::string key;
    std::string value;
};

// Each instance is named after the case's name field, which gtest requires to be unique and made
// of letters, digits and underscores.
std::string PrintName(const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; }

class GetField : public ::testing::TestWithParam<FieldCase> {};

// Each destination holds at most 127 characters and a NUL in its first 128 bytes. The '#' at index
// 128 must survive, which shows nothing was written past that.
TEST_P(GetField, SplitsKeyAndValue) {
    const FieldCase& c = GetParam();
    // Guard bytes around the 128-byte destinations catch any overrun.
    char key[128 + 2], value[128 + 2];
    std::memset(key, '#', sizeof key);
    std::memset(value, '#', sizeof value);
    const std::string before = c.line;
    Get_Field(c.line.c_str(), key, value);
    EXPECT_EQ(std::string(key), c.key);
    EXPECT_EQ(std::string(value), c.value);
    EXPECT_EQ(key[128], '#');
    EXPECT_EQ(value[128], '#');
    EXPECT_EQ(c.line, before);  // the line is only read
}

// In place, the same fields with their lengths, each a terminated text.
TEST_P(GetField, SplitFieldFindsTheSameInPlace) {
    const FieldCase& c = GetParam();
    std::string line = c.line;  // holds its NUL, as a line of the reader does
    Field f;
    Split_Field(line.data(), line.size(), f);
    EXPECT_EQ(c.key, std::string(f.key, f.keylen));
    EXPECT_EQ(c.value, std::string(f.value, f.valuelen));
    // Each length matching strlen shows the key and the value are terminated exactly at their
    // stated ends.
    EXPECT_EQ(f.keylen, std::strlen(f.key));
    EXPECT_EQ(f.valuelen, std::strlen(f.value));
}

// a127 just fits and a128 is one over. a126_3 is 126 letters and three blanks, so a cut at 127
// leaves one trailing blank.
const std::string a127(127, 'a');
const std::string a128(128, 'a');
const std::string a126_3 = std::string(126, 'a').append("   ");

// Only the first two quoted strings count; text around them and any third string are skipped. A
// string with no closing quote runs to the end of the line. A backslash is an ordinary character.
// Each trailing whitespace character of the six C codes becomes a line feed, while leading and
// inner blanks and bytes above 127 stay. The cut to 127 happens before that trailing treatment.
INSTANTIATE_TEST_SUITE_P(
    Lines, GetField,
    ::testing::Values(
        FieldCase{"Plain", R"("classname" "light")", "classname", "light"},
        FieldCase{"Tabs", "\t\"origin\"\t\"0 0 0\"", "origin", "0 0 0"},
        FieldCase{"SingleQuoted", R"("classname")", "classname", ""},
        FieldCase{"Empty", "", "", ""},
        FieldCase{"BlankBrace", " {", "", ""},
        FieldCase{"NoQuotes", "classname light", "", ""},
        FieldCase{"TextAroundAndThirdString", R"(x"a"y z "b" tail "c" "d")", "a", "b"},
        FieldCase{"EmptyKeyAndValue", R"("" "")", "", ""},
        FieldCase{"EmptyKey", R"("" "v")", "", "v"},
        FieldCase{"NoSpaceBetween", R"("k""v")", "k", "v"},
        FieldCase{"LongKey200", "\"" + k200 + "\" \"light\"", k200.substr(0, 127), "light"},
        FieldCase{"LongValue", "\"k\" \"" + k200 + "\"", "k", k200.substr(0, 127)},
        FieldCase{"Key127", "\"" + a127 + "\" \"v\"", a127, "v"},
        FieldCase{"Key128", "\"" + a128 + "\" \"v\"", a127, "v"},
        FieldCase{"LongKeyNoClose", "\"" + k200, k200.substr(0, 127), ""},
        FieldCase{"ValueNoClose", R"("key" "val)", "key", "val"},
        FieldCase{"KeyNoClose", R"("ke)", "ke", ""},
        FieldCase{"ValueOpenOnly", R"("k" ")", "k", ""},
        FieldCase{"BackslashBeforeQuote", R"("a\" "b")", "a\\", "b"},
        FieldCase{"BackslashInValue", R"("wad" "c:\quake\id1\gfx.wad")", "wad", R"(c:\quake\id1\gfx.wad)"},
        FieldCase{"TwoTrailingBlanks", R"("k" "x  ")", "k", "x\n\n"},
        FieldCase{"OnlyBlanks", R"("k" "   ")", "k", "\n\n\n"},
        FieldCase{"AllSixWhitespaceCodes", "\"k\" \"v\t\n\v\f\r \"", "k", "v\n\n\n\n\n\n"},
        FieldCase{"LeadingAndInnerBlanksKept", R"("  lead" "a b  c ")", "  lead", "a b  c\n"},
        FieldCase{"KeyWithTrailingBlank", R"("spawnflags " "1")", "spawnflags\n", "1"},
        FieldCase{"HighBytes", "\"caf\xe9\" \"\xff\xfe\"", "caf\xe9", "\xff\xfe"},
        FieldCase{"HighBytesAreNotWhitespace", "\"k\xa0\" \"v\x85\"", "k\xa0", "v\x85"},
        FieldCase{"HighByteBeforeBlank", "\"k\" \"\xa0 \"", "k", "\xa0\n"},
        // The first 127 characters are taken, then their trailing blank is treated.
        FieldCase{"TruncatedThenTrailing", std::string(1, '"').append(a126_3).append("\" \"v\""),
                  std::string(126, 'a') + "\n", "v"}),
    PrintName);

// The in-place split searches a word at a time and takes the last bytes of
// a line through one word that reaches back over bytes already passed
// (the key's quotes, the NUL written over one of them). Every place of the
// quotes against the word boundaries, with '#' (a quote with its lowest
// bit flipped, which a careless word test mistakes for a quote) beside
// them, must split as the character-by-character reading does.
TEST(SplitField, AgreesWithGetFieldWhereverTheQuotesFall) {
    // The lead, key and value lengths move each quote across nine or more positions. The four
    // tails end the value with nothing, with a closing quote, with a '#', or with text after the
    // close. That makes 9 × 10 × 18 × 4 lines, 6480 in all.
    for (std::size_t lead = 0; lead < 9; ++lead)
        for (std::size_t keylen = 0; keylen < 10; ++keylen)
            for (std::size_t valuelen = 0; valuelen < 18; ++valuelen)
                for (const char* tail : {"", "\"", "#", "#\"x"}) {
                    const std::string line = std::string(lead, '#') + '"' +
                                             std::string(keylen, '#') + "\" \"" +
                                             std::string(valuelen, '#') + tail;
                    char key[128], value[128];
                    Get_Field(line.c_str(), key, value);
                    std::string inplace = line;
                    Field f;
                    Split_Field(inplace.data(), inplace.size(), f);
                    // ASSERT stops at the first disagreement and prints the line, so the failing
                    // placement of the quotes can be seen.
                    ASSERT_EQ(std::string(key), std::string(f.key, f.keylen)) << line;
                    ASSERT_EQ(std::string(value), std::string(f.value, f.valuelen)) << line;
                }
}

// After "one" the scanner stands at offset 7, just past its closing quote at offset 6. A third
// call finds no quote, gives an empty text and clears good.
TEST(GetNextQuoted, LeavesTheScannerAfterTheClosingQuote) {
    const char* line = R"(a "one" b "two")";
    Scanner s(line);
    char dest[128];
    Get_Next_Quoted(s, dest);
    EXPECT_STREQ(dest, "one");
    EXPECT_EQ(s.ptr, line + 7);
    Get_Next_Quoted(s, dest);
    EXPECT_STREQ(dest, "two");
    EXPECT_EQ(*s.ptr, '\0');
    EXPECT_EQ(s.good, 1);  // the terminator has not been read yet
    Get_Next_Quoted(s, dest);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(s.good, 0);
}

// Only 127 of the 500 characters are stored, but the scanner still reads on to the closing quote
// and stops just after it.
TEST(GetNextQuoted, OverlongFieldIsReadToItsClosingQuote) {
    std::string line = std::string(500, 'k').insert(0, 1, '"').append("\"rest");
    Scanner s(line.c_str());
    char dest[128];
    Get_Next_Quoted(s, dest);
    EXPECT_EQ(std::string(dest), std::string(127, 'k'));
    EXPECT_STREQ(s.ptr, "rest");
}

struct ChpCase {
    std::string in;
    std::string out;
};

class Strchp : public ::testing::TestWithParam<ChpCase> {};

TEST_P(Strchp, TrailingWhitespaceBecomesLineFeeds) {
    std::string buf = GetParam().in;
    // Copied into a vector with its own NUL so that strchp can rewrite the text in place.
    std::vector<char> s(buf.begin(), buf.end());
    s.push_back('\0');
    strchp(s.data());
    // The length does not change: each trailing whitespace character becomes '\n' one for one, and
    // the terminator stays where it was.
    EXPECT_EQ(std::string(s.data(), buf.size()), GetParam().out);
    EXPECT_EQ(s[buf.size()], '\0');
}

// Only the six C whitespace codes count as trailing: 0xa0, 0x1f, 0x0e and 0x08 are kept, and so is
// a blank that is not at the end.
INSTANTIATE_TEST_SUITE_P(Texts, Strchp,
                         ::testing::Values(ChpCase{"", ""}, ChpCase{"a", "a"}, ChpCase{" ", "\n"},
                                           ChpCase{"   ", "\n\n\n"}, ChpCase{" a ", " a\n"},
                                           ChpCase{"a b", "a b"}, ChpCase{"x\t\r", "x\n\n"},
                                           ChpCase{"\xff ", "\xff\n"}, ChpCase{" \xa0", " \xa0"},
                                           ChpCase{"\x1f ", "\x1f\n"}, ChpCase{"a\x0e", "a\x0e"},
                                           ChpCase{"a\x08", "a\x08"}));

struct ShaveCase {
    const char* text;
    int expected;
};

class Shave : public ::testing::TestWithParam<ShaveCase> {};

// The number is read as written and only its low eight bits are returned; for example "257" gives
// 257 - 256 = 1.
TEST_P(Shave, LowEightBitsOfTheNumberAsWritten) {
    EXPECT_EQ(shave_spawnflags(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Reading stops at the first character that is not a digit, so "1e3" gives 1, "0x10" gives 0 and
// "3.9" gives 3. Negatives wrap: "-1" gives 255 and "-255" gives 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, Shave,
    ::testing::Values(ShaveCase{"12", 12}, ShaveCase{"   12", 12}, ShaveCase{"12abc", 12},
                      ShaveCase{"\t\n\v\f\r 3", 3}, ShaveCase{"0", 0}, ShaveCase{"255", 255},
                      ShaveCase{"256", 0}, ShaveCase{"257", 1}, ShaveCase{"-1", 255},
                      ShaveCase{"-255", 1}, ShaveCase{"-256", 0}, ShaveCase{"+7", 7},
                      ShaveCase{"007", 7}, ShaveCase{"1e3", 1}, ShaveCase{"0x10", 0},
                      ShaveCase{"3.9", 3}, ShaveCase{"2147483648", 0}, ShaveCase{"4294967295", 255},
                      ShaveCase{"4294967296", 0}, ShaveCase{"4294967297", 1},
                      ShaveCase{"-2147483649", 255}, ShaveCase{"-4294967297", 255},
                      ShaveCase{"18446744073709551617", 1}, ShaveCase{"99999999999999999999999", 255},
                      // No number after optional whitespace and sign: 0.
                      ShaveCase{"", 0}, ShaveCase{"abc", 0}, ShaveCase{"-", 0}, ShaveCase{"+", 0},
                      ShaveCase{"- 5", 0}, ShaveCase{"--5", 0}, ShaveCase{"\n", 0},
                      ShaveCase{"\xa0" "12", 0}, ShaveCase{"\xff", 0}));

struct BlankCase {
    const char* key;
    const char* value;
    int expected;
};

class Blank : public ::testing::TestWithParam<BlankCase> {};

// The two functions must agree: 1 only when the key is exactly "spawnflags" and the low eight bits
// of the value are zero.
TEST_P(Blank, SpawnflagsWithNoLowBitSet) {
    const BlankCase& c = GetParam();
    EXPECT_EQ(blank_spawnflags(c.key, c.value), c.expected);
    EXPECT_EQ(not_spawnflags(c.key, c.value), c.expected);
}

// The key must match exactly and with case. "spawnflags\n", the form a trailing-blank key takes
// after the split, does not match. Values with no number, such as "" or "abc", count as 0 and so
// as blank.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Blank,
    ::testing::Values(BlankCase{"spawnflags", "0", 1}, BlankCase{"spawnflags", "256", 1},
                      BlankCase{"spawnflags", "-256", 1}, BlankCase{"spawnflags", "", 1},
                      BlankCase{"spawnflags", "abc", 1}, BlankCase{"spawnflags", "1", 0},
                      BlankCase{"spawnflags", "257", 0}, BlankCase{"spawnflags", "-1", 0},
                      BlankCase{"Spawnflags", "0", 0}, BlankCase{"SPAWNFLAGS", "0", 0},
                      BlankCase{"spawnflags\n", "0", 0}, BlankCase{"spawnflag", "0", 0},
                      BlankCase{"spawnflagss", "0", 0}, BlankCase{"", "0", 0},
                      BlankCase{"angle", "0", 0}));

}  // namespace
