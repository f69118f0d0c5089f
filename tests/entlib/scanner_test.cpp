// Scanner and BackScanner.
#include "scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Once the text runs out, each read stores '\0' and clears good, so the stream tests false. The
// three extra reads show that this state stays put and that ptr stays on the terminator instead of
// walking past it.
TEST(Scanner, ReadsEachCharacterThenNulForever) {
    Scanner s("ab");
    char c = '?';
    EXPECT_EQ(s.good, 1);
    s >> c;
    EXPECT_EQ(c, 'a');
    s >> c;
    EXPECT_EQ(c, 'b');
    EXPECT_TRUE(s);
    for (int i = 0; i < 3; ++i) {
        c = '?';
        s >> c;
        EXPECT_EQ(c, '\0');
        EXPECT_EQ(s.good, 0);
        EXPECT_FALSE(s);
    }
    EXPECT_EQ(*s.ptr, '\0');
}

// With empty text the very first read already fails: c is overwritten with '\0', and ptr still
// equals the start of the text.
TEST(Scanner, EmptyText) {
    const char* text = "";
    Scanner s(text);
    char c = 'x';
    EXPECT_FALSE((s >> c));
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(s.ptr, text);
}

// Bytes 0xFF and 0x80 are read as ordinary characters and do not end the stream, even where char
// is signed.
TEST(Scanner, BytesAbove127AreCharacters) {
    Scanner s("\xff\x80");
    char c;
    s >> c;
    EXPECT_EQ(static_cast<unsigned char>(c), 0xFF);
    s >> c;
    EXPECT_EQ(static_cast<unsigned char>(c), 0x80);
    EXPECT_TRUE(s);
}

int IsSpace(char c) { return c == ' ' ? 1 : 0; }
int Always(char) { return 1; }

// Skip returns 1 when it stops on a character the predicate rejects, even if it skipped nothing.
// It returns 0 when it reaches the terminator, where it stops.
TEST(Scanner, Skip) {
    Scanner s("   ab");
    EXPECT_EQ(s.Skip(IsSpace), 1);
    EXPECT_EQ(*s.Peek(), 'a');
    EXPECT_EQ(s.Skip(IsSpace), 1);  // nothing to skip
    EXPECT_EQ(*s.Peek(), 'a');
    EXPECT_EQ(s.Skip(Always), 0);  // runs to the terminator, not past it
    EXPECT_EQ(*s.Peek(), '\0');
    EXPECT_EQ(s.good, 1);  // Skip does not change good
}

TEST(Scanner, PeekAndNext) {
    Scanner s("xy");
    EXPECT_EQ(*s.Peek(), 'x');
    s.Next();
    EXPECT_EQ(*s.Peek(), 'y');
    s.Next();
    EXPECT_EQ(*s.Peek(), '\0');
    EXPECT_EQ(s.good, 1);
    s.Next();  // at the terminator: like a read of it
    EXPECT_EQ(s.good, 0);
    EXPECT_EQ(*s.Peek(), '\0');
}

TEST(BackScanner, RemembersItsStart) {
    const char* text = "hello";
    BackScanner b(text);
    char c;
    b >> c >> c;
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(b.Start(), text);
    EXPECT_EQ(b.Pos(), 2);
}

// The offset is clamped to the text: 99 on the 5-character "hello" gives Pos 5, at the terminator,
// and -4 gives 0.
TEST(BackScanner, StartsAtAnOffsetClampedToTheText) {
    const char* text = "hello";
    BackScanner mid(text, 3);
    char c;
    mid >> c;
    EXPECT_EQ(c, 'l');
    EXPECT_EQ(mid.Pos(), 4);
    BackScanner past(text, 99);
    EXPECT_EQ(past.Pos(), 5);
    past >> c;
    EXPECT_EQ(c, '\0');
    BackScanner neg(text, -4);
    EXPECT_EQ(neg.Pos(), 0);
}

}  // namespace
