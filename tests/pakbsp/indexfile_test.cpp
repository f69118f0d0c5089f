// The index file reader of pakbsp, called directly.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "indexfile.h"

namespace {

TEST(IndexFile, ReadsWhatExtractWrites) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;  // name, file
    };
    const Case cases[] = {
        {"BEGIN PACK\n+ maps\\a.bsp = maps\\a.bsp\n+ b = b\nEND PACK\n",
         {{"maps\\a.bsp", "maps\\a.bsp"}, {"b", "b"}}},
        // Two runs into one folder append a second block; CR LF and blank lines pass.
        {"BEGIN PACK\r\n+ a = a\r\nEND PACK\r\n\nBEGIN PACK\n+ c = c\nEND PACK", {{"a", "a"}, {"c", "c"}}},
        // A name that holds " = " is still read whole when both sides agree.
        {"BEGIN PACK\n+ x = y = x = y\nEND PACK\n", {{"x = y", "x = y"}}},
        // Sides that differ: the entry's name, then the file that holds it.
        {"BEGIN PACK\n+ maps/e1m1.bsp = edited/e1m1.bsp\nEND PACK\n", {{"maps/e1m1.bsp", "edited/e1m1.bsp"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<IndexEntry> got;
        std::string error;
        ASSERT_TRUE(ParseIndex(c.text, &got, &error)) << error;
        ASSERT_EQ(c.entries.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.entries[i].first, got[i].name);
            EXPECT_EQ(c.entries[i].second, got[i].file);
        }
    }
}

TEST(IndexFile, RefusesWhatItCannotTrust) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "lists no entry"},
        {"BEGIN PACK\nEND PACK\n", "lists no entry"},
        {"BEGIN PACK\n+ a = a\n", "line 1: the block has no END PACK"},
        {"+ a = a\n", "line 1: entry outside a BEGIN PACK block"},
        {"BEGIN PACK\nBEGIN PACK\n", "line 2: BEGIN PACK inside a block"},
        {"END PACK\n", "line 1: END PACK outside a block"},
        {"BEGIN PACK\n+ a\nEND PACK\n", "line 2: not of the form \"+ ENTRY = FILE\""},
        {"BEGIN PACK\n+  = \nEND PACK\n", "line 2: not of the form \"+ ENTRY = FILE\""},
        {"BEGIN BSP\n+ entry00.lmp = entry00.lmp\nEND BSP\n", "line 1: a lump index, not an archive's"},
        {"BEGIN PACK\n+ a = a\nEND PACK\ngarbage\n", "line 4: not an index line"},
        {"BEGIN PACK\n+ a\rb = c\nEND PACK\n", "line 2: a name holds a control character"},
        {"BEGIN PACK\n+ a = a\r\r\nEND PACK\n", "line 2: a name holds a control character"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<IndexEntry> got;
        std::string error;
        EXPECT_FALSE(ParseIndex(text, &got, &error)) << text;
        EXPECT_EQ(message, error) << text;
    }
}

// unlump's index has blocks of its own; extract and unlump add to an index
// that may list nothing yet.
TEST(IndexFile, ReadsIndexesOfEitherKind) {
    std::vector<IndexEntry> got;
    std::string error;
    ASSERT_TRUE(ReadIndex("BEGIN BSP\n+ entry03.lmp = entry03.lmp\nEND BSP\n", IndexKind::Lumps, &got, &error)) << error;
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("entry03.lmp", got[0].name);
    EXPECT_TRUE(ReadIndex("", IndexKind::Archive, &got, &error)) << error;
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(ReadIndex("BEGIN PACK\n+ a = a\nEND PACK\n", IndexKind::Lumps, &got, &error));
    EXPECT_EQ("line 1: an archive's index, not a lump index", error);
    EXPECT_FALSE(ReadIndex("BEGIN BSP\n+ a = a\n", IndexKind::Lumps, &got, &error));
    EXPECT_EQ("line 1: the block has no END BSP", error);
}

}  // namespace
