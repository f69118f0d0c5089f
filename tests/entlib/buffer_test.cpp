// Buffer, SBuffer<N>, HBuffer.
#include "buffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Reads through the buffer's conversion to char*, which puts a terminator at the current end (the
// tests below rely on this), so the result holds exactly what was pushed and kept.
std::string Text(const Buffer& b) { return std::string(static_cast<char*>(b)); }

// One Push per character, so every character meets the capacity check on its own, unlike a string
// push.
void PushN(Buffer& b, int n, char c = 'x') {
    for (int i = 0; i < n; ++i) b.Push(c);
}

// How many characters stay, and whether `over` is set, when n characters are
// pushed one by one into an SBuffer<128>.
struct FillCase {
    int pushed;
    int kept;
    // Expected as 0 or 1, and compared both with the field and with what Overflow() returns.
    int over;
};

class SBufferFill : public ::testing::TestWithParam<FillCase> {};

// An SBuffer<128> has room for 127 characters; its last byte is kept for the terminator. So Left()
// is 127 minus what was kept, and max sits 127 bytes past string.
TEST_P(SBufferFill, KeepsTheFirstCharactersAndFlagsTheFirstDrop) {
    const FillCase& c = GetParam();
    SBuffer<128> b;
    std::string pushed;
    for (int i = 0; i < c.pushed; ++i) {
        // Letters cycle a to z so that a cut-off text can still be checked as a prefix of what was
        // pushed.
        char ch = static_cast<char>('a' + i % 26);
        pushed += ch;
        b << ch;
    }
    EXPECT_EQ(b.Len(), c.kept);
    EXPECT_EQ(b.over, c.over);
    EXPECT_EQ(b.Overflow(), c.over);
    EXPECT_EQ(Text(b), pushed.substr(0, static_cast<std::size_t>(c.kept)));
    EXPECT_EQ(b.Left(), 127 - c.kept);
    // The terminator always lands inside the storage.
    EXPECT_LE(b.ptr, b.max);
    EXPECT_EQ(b.max - b.string, 127);
}

// 126 and 127 characters fit without setting over. 128 is the first drop. 129 and 200 show that
// kept stays at 127 and over stays 1 however many more are pushed.
INSTANTIATE_TEST_SUITE_P(Boundary, SBufferFill,
                         ::testing::Values(FillCase{0, 0, 0}, FillCase{1, 1, 0}, FillCase{126, 126, 0},
                                           FillCase{127, 127, 0}, FillCase{128, 127, 1},
                                           FillCase{129, 127, 1}, FillCase{200, 127, 1}));

// After 127 pushes the buffer is full but over is still 0; only the character that is actually
// dropped sets it.
TEST(SBuffer, TheHundredAndTwentyEighthCharacterSetsOver) {
    SBuffer<128> b;
    PushN(b, 127);
    EXPECT_EQ(b.over, 0);
    b.Push('y');
    EXPECT_EQ(b.over, 1);
    EXPECT_EQ(Text(b), std::string(127, 'x'));
    // `over` stays set however the buffer goes on.
    b << "";
    b << 'z';
    EXPECT_EQ(b.over, 1);
}

TEST(Buffer, EmptyBufferReadsAsEmptyString) {
    SBuffer<128> b;
    EXPECT_EQ(Text(b), "");
    EXPECT_EQ(b.Len(), 0);
    EXPECT_EQ(b.over, 0);
}

TEST(Buffer, ReadingTwiceAndPushingAfterARead) {
    SBuffer<8> b;
    b << "abc";
    EXPECT_EQ(Text(b), "abc");
    EXPECT_EQ(Text(b), "abc");
    b << 'd';  // overwrites the NUL the read put there
    EXPECT_EQ(Text(b), "abcd");
    EXPECT_EQ(b.Len(), 4);
}

// With length 1, max equals string, so there is no room at all. The read writes the terminator
// over the only byte, which replaces the 'q'.
TEST(Buffer, LengthOneHoldsNothing) {
    char store[1] = {'q'};
    Buffer b(store, 1);
    EXPECT_EQ(b.Left(), 0);
    b.Push('a');
    EXPECT_EQ(b.over, 1);
    b << "bcd";
    EXPECT_EQ(b.Len(), 0);
    EXPECT_EQ(Text(b), "");
    EXPECT_EQ(store[0], '\0');
}

TEST(Buffer, PushingAnEmptyStringChangesNothing) {
    SBuffer<4> b;
    b << "";
    EXPECT_EQ(b.over, 0);
    EXPECT_EQ(b.Len(), 0);
    b << "abc";
    EXPECT_EQ(b.over, 0);
    b << "";
    EXPECT_EQ(b.over, 0);  // full, but nothing was dropped
    // The first character that finds no room sets over, even though the buffer was already full
    // before it.
    b << "d";
    EXPECT_EQ(b.over, 1);
    EXPECT_EQ(Text(b), "abc");
    const char* none = nullptr;
    b << none;  // a null text pushes nothing
    EXPECT_EQ(Text(b), "abc");
}

// Six bytes hold five characters: "abc" and then "de". The rest of the second text is dropped
// within that same push.
TEST(Buffer, StringPushStopsAtTheBoundaryMidString) {
    SBuffer<6> b;
    b << "abc" << "defgh";
    EXPECT_EQ(Text(b), "abcde");
    EXPECT_EQ(b.over, 1);
}

TEST(Buffer, BytesAbove127AreOrdinaryCharacters) {
    SBuffer<8> b;
    b << "\xe9\xff\x80";
    EXPECT_EQ(b.Len(), 3);
    EXPECT_EQ(Text(b), "\xe9\xff\x80");
    EXPECT_EQ(b[1], '\xff');
}

// Four characters into three places sets the overflow. Indexing outside 0 to Len()-1 gives '\0',
// on either side. Clear resets the length and the overflow flag, and the full capacity comes back.
TEST(Buffer, ClearLeftOverflowIndex) {
    SBuffer<4> b;
    b << "abcd";
    EXPECT_EQ(b.Overflow(), 1);
    EXPECT_EQ(b.Left(), 0);
    EXPECT_EQ(b[0], 'a');
    EXPECT_EQ(b[2], 'c');
    EXPECT_EQ(b[3], '\0');  // outside the text
    EXPECT_EQ(b[-1], '\0');
    b.Clear();
    EXPECT_EQ(b.Len(), 0);
    EXPECT_EQ(b.Overflow(), 0);
    EXPECT_EQ(b.Left(), 3);
    EXPECT_EQ(Text(b), "");
    b << "xy";
    EXPECT_EQ(Text(b), "xy");
}

TEST(Buffer, StreamOutputWritesTheText) {
    SBuffer<16> b;
    b << "light" << '_' << "fluoro";
    std::ostringstream out;
    out << b << '|';
    EXPECT_EQ(out.str(), "light_fluoro|");
}

// The buffer writes straight into the caller's array: string is the array, and max is its last
// byte, kept for the terminator.
TEST(Buffer, WorksOverForeignStorage) {
    char store[5];
    Buffer b(store, 5);
    b << "hello";
    EXPECT_EQ(Text(b), "hell");
    EXPECT_EQ(b.string, store);
    EXPECT_EQ(b.max, store + 4);
}

// HBuffer(n) gives n bytes and n-1 characters: 4 bytes hold "abc", and the 'd' sets over.
TEST(HBuffer, SizedConstruction) {
    HBuffer h(4);
    EXPECT_EQ(h.Len(), 0);
    EXPECT_EQ(h.Left(), 3);
    h << "abcdef";
    EXPECT_EQ(Text(h), "abc");
    EXPECT_EQ(h.over, 1);

    HBuffer none(0);  // one byte at least: no character fits
    none << 'a';
    EXPECT_EQ(Text(none), "");
    EXPECT_EQ(none.over, 1);
}

// A copy gets just enough room for the source text and its terminator. Here that is 4 bytes for
// "abc", with ptr already at max, so its first push is dropped. The source keeps its own capacity:
// 15 places minus 3 used leaves 12.
TEST(HBuffer, CopyIsFullAndOwnsItsBlock) {
    HBuffer src(16);
    src << "abc";
    HBuffer copy(src);
    EXPECT_EQ(copy.Len(), 3);
    EXPECT_EQ(Text(copy), "abc");
    EXPECT_EQ(copy.over, 0);
    EXPECT_EQ(copy.ptr, copy.max);
    EXPECT_NE(copy.string, src.string);
    copy.Push('d');
    EXPECT_EQ(copy.over, 1);
    EXPECT_EQ(Text(copy), "abc");
    // The source is unchanged apart from its terminator.
    EXPECT_EQ(Text(src), "abc");
    EXPECT_EQ(src.Left(), 12);
    EXPECT_EQ(src.over, 0);
    src << 'z';
    EXPECT_EQ(Text(src), "abcz");
    EXPECT_EQ(Text(copy), "abc");
}

// The copy of an empty buffer has one byte and no room for any character.
TEST(HBuffer, CopyOfAnEmptyBuffer) {
    HBuffer src(8);
    HBuffer copy(src);
    EXPECT_EQ(Text(copy), "");
    EXPECT_EQ(copy.Len(), 0);
    copy << 'a';
    EXPECT_EQ(copy.over, 1);
}

// Assigning a buffer to itself keeps its block and its text; 7 places minus 3 used leaves Left()
// at 4.
TEST(HBuffer, SelfAssignmentChangesNothing) {
    HBuffer h(8);
    h << "abc";
    char* before = h.string;
    HBuffer& alias = h;
    h = alias;
    EXPECT_EQ(h.string, before);
    EXPECT_EQ(Text(h), "abc");
    EXPECT_EQ(h.Left(), 4);
}

// Assignment takes the source's capacity, text and position into a new block of dst's own, but
// leaves dst's over flag as it was. With 9 places, "efghij" after "abcd" keeps only "efghi".
TEST(HBuffer, AssignmentTakesCapacityAndPositionsOfTheSource) {
    HBuffer src(10);
    src << "abcd";
    HBuffer dst(3);
    dst << "xyzw";  // dst.over is 1
    dst = src;
    EXPECT_NE(dst.string, src.string);
    EXPECT_EQ(Text(dst), "abcd");
    EXPECT_EQ(dst.Len(), 4);
    EXPECT_EQ(dst.max - dst.string, 9);
    EXPECT_EQ(dst.over, 1);  // kept as it was
    dst << "efghij";
    EXPECT_EQ(Text(dst), "abcdefghi");
    EXPECT_EQ(Text(src), "abcd");

    // Into a bigger buffer from a smaller one, and back: no leak, no overrun.
    HBuffer big(100);
    big << std::string(99, 'q').c_str();
    // big now has src's capacity of 9 places, with 4 used, so Left() is 5.
    big = src;
    EXPECT_EQ(Text(big), "abcd");
    EXPECT_EQ(big.Left(), 5);
    src = big;
    EXPECT_EQ(Text(src), "abcd");
}

// The full copy has 4 bytes, and dst takes that capacity on assignment, so nothing more fits.
TEST(HBuffer, AssignmentFromAFullCopy) {
    HBuffer src(10);
    src << "abc";
    HBuffer full(src);
    HBuffer dst(50);
    dst = full;
    EXPECT_EQ(Text(dst), "abc");
    EXPECT_EQ(dst.Left(), 0);
}

}  // namespace
