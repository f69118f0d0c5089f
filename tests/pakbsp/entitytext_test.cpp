// The judge of replacement texts: what it accepts and what it refuses, each
// refusal naming its line, whatever pieces the text comes in.
#include "entitytext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The verdict on `text` fed in pieces of `piece` bytes.
std::string Judge(const std::string& text, std::size_t piece) {
    EntitiesTextCheck check;
    for (std::size_t at = 0; at < text.size(); at += piece) check.Feed(std::string_view(text).substr(at, piece));
    EXPECT_EQ(text.size(), check.size());
    return check.Finish();
}

TEST(EntitiesTextCheck, AcceptsWhatTheReadersReadAsBlocks) {
    const std::string texts[] = {
        "{\n\"classname\" \"worldspawn\"\n}\n",
        "{\n\"classname\" \"worldspawn\"\n}",                       // no final line feed
        "{\r\n\"classname\" \"light\"\r\n}\r\n",                     // CR LF
        "\n{\n}\n\n  \t\n{\n\"a\" \"b\"\n}\n\n",                      // blank lines around blocks
        "{\n\"message\" \"a \\\"quote\\\"\"\n}\n",                   // backslashes are no escapes: four quotes
        "{\n// a comment\n\"k\" \"\"\n\n}\n",                        // any line inside a block whose quotes pair
        "{ \"classname\" \"x\"\n} trailing\n",                       // the first character decides
        "{\n\"classname\" \"worldspawn\"\n}\n\x1a",                  // a DOS end-of-file mark
    };
    for (const std::string& text : texts)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, text.size()}) EXPECT_EQ("", Judge(text, piece)) << text;
}

TEST(EntitiesTextCheck, RefusalsNameTheLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "is empty"},
        {" \n\t\r\n\n", "holds only blanks"},
        {"// edited\n{\n}\n", "line 1: text outside the blocks"},
        {"{\n}\n  {\n}\n", "line 3: text outside the blocks"},  // the readers see no block there
        {"{\n}\n}\n", "line 3: a } closes no block"},
        {"{\n\"a\" \"b\"\n{\n}\n", "line 3: a { opens a block inside the block of line 1"},
        {"{\n}\n{\n\"a\" \"b\"\n", "line 3: the block opened here is never closed"},
        {"{\n\"a\" \"b\n\"c\" \"d\"\n}\n", "line 2: a quote is left open"},
        {"{\n\"a\" \"b\"\n}\n{ \"x\n}\n", "line 4: a quote is left open"},
        {std::string("{\n\"a\" \"b\"\n}\n{\0\n}\n", 17), "line 4: holds a NUL byte"},
        {"{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"light\"\n", "line 4: the block opened here is never closed"},
    };
    for (const auto& [text, why] : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::max<std::size_t>(text.size(), 1)})
            EXPECT_EQ(why, Judge(text, piece)) << text;
}

}  // namespace
