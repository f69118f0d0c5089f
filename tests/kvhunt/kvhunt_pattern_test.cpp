// kvhunt with the wildcards '*' and '?' in its classname, run for real: the
// pattern matches the whole classname, case-sensitively; the header shows
// the argument as given; a block found through a pattern shows the classname
// that matched first, while an exact classname prints as it always did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Blocks that each catch a mistake: a prefix alone, letter case, a pattern
// that must reach the end of the name, an empty classname, a block with two
// classname lines of which only the second matches, and one with none.
const char kMonsters[] =
    "{\n\"classname\" \"monster_army\"\n\"targetname\" \"t1\"\n}\n"
    "{\n\"classname\" \"monster_dog\"\n\"angle\" \"90\"\n}\n"
    "{\n\"targetname\" \"t2\"\n\"classname\" \"monster_ogre\"\n\"spawnflags\" \"5\"\n}\n"
    "{\n\"classname\" \"Monster_fish\"\n\"targetname\" \"t3\"\n}\n"
    "{\n\"classname\" \"monster\"\n\"targetname\" \"t4\"\n}\n"
    "{\n\"classname\" \"monster_armyx\"\n\"targetname\" \"t5\"\n}\n"
    "{\n\"classname\" \"\"\n\"targetname\" \"t6\"\n}\n"
    "{\n\"classname\" \"light\"\n\"classname\" \"monster_zombie\"\n\"targetname\" \"t7\"\n}\n"
    "{\n\"targetname\" \"t8\"\n}\n";

TEST(KvhuntPattern, WildcardsMatchTheWholeClassname) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "m.ent", kMonsters);
    const std::string army =
        " ***** \n   \"classname\" \"monster_army\"\n   \"targetname\" \"t1\"\n";
    const std::string dog = " ***** \n   \"classname\" \"monster_dog\"\n   \"angle\" \"90\"\n";
    const std::string ogre =
        " ***** \n   \"classname\" \"monster_ogre\"\n   \"targetname\" \"t2\"\n"
        "  \"spawnflags\" \"5\" = 1 0 4 0 0 0 0 0\n";
    const std::string armyx =
        " ***** \n   \"classname\" \"monster_armyx\"\n   \"targetname\" \"t5\"\n";
    const std::string zombie =
        " ***** \n   \"classname\" \"monster_zombie\"\n   \"targetname\" \"t7\"\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;  // after "results of search for:\n"
    };
    const Case cases[] = {
        {{"monster_*", "targetname"},
         "monster_*:\n     targetname\n\n>> m.ent<<\n" + army + ogre + armyx + zombie},
        {{"monster_???", "angle"}, "monster_???:\n     angle\n\n>> m.ent<<\n" + dog},
        {{"*army"}, "*army:\n\n>> m.ent<<\n" + army},
        {{"m*r?"}, "m*r?:\n\n>> m.ent<<\n" + ogre},
        {{"?onster_*", "targetname", "angle"}, "?onster_*:\n     angle\n     targetname\n\n"},
        {{"*", "targetname"},
         "*:\n     targetname\n\n>> m.ent<<\n" + army + ogre +
             " ***** \n   \"classname\" \"Monster_fish\"\n   \"targetname\" \"t3\"\n"
             " ***** \n   \"classname\" \"monster\"\n   \"targetname\" \"t4\"\n" +
             armyx + " ***** \n   \"classname\" \"\"\n   \"targetname\" \"t6\"\n" +
             " ***** \n   \"classname\" \"light\"\n   \"targetname\" \"t7\"\n"},
        // Without a wildcard the classname is matched and printed as before.
        {{"monster_army"}, "monster_army:\n\n>> m.ent<<\n ***** \n   \"targetname\" \"t1\"\n"},
        {{"monster_"}, "monster_:\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testutil::RunResult r = testutil::Run(KVHUNT_EXE, c.args, dir.path());
        EXPECT_EQ("results of search for:\n" + c.out, r.out);
        EXPECT_EQ("reading m.ent\n", r.err);
        EXPECT_EQ(0, r.status);
    }
}

}  // namespace
