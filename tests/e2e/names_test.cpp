// File names beyond ASCII and, on Windows, drive letters and letter case,
// through the real programs: names arrive from the command line and from
// the directory search, reach the files, and come out byte for byte in the
// progress lines and reports.
#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::TempDir;

const std::string kBanner =
    "Entity Extractor by the enttools developers\n"
    "  Code almost entirely based on the library author's KAM\n";
const std::string kCafe = "caf\xC3\xA9_\xC3\xB1";  // café_ñ, in UTF-8
const std::string kText = testutil::Block("light", {{"style", "5"}});

TEST(Names, NonAsciiNamesFromTheCommandLineAndFromTheSearch) {
    TempDir dir;
    testutil::WriteFile(dir / (kCafe + ".bsp"), testutil::Bsp29(kText));
    RunResult r = testutil::Run(BSPGRAB_EXE, {kCafe + ".bsp"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + "\n  Extracting entities from:  " + kCafe + ".bsp\n" +
                  "   writing to: " + kCafe + ".ent\n",
              r.out);
    EXPECT_EQ(kText, testutil::ReadFile(dir / (kCafe + ".ent")));

    r = testutil::Run(KVCENSUS_EXE, {"style"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("reading: " + kCafe + ".ent\n", r.err);
    EXPECT_EQ("light\n     style  5\n", r.out);
    r = testutil::Run(KEYCENSUS_EXE, {"-f", kCafe + ".ent"}, dir.path());
    EXPECT_EQ("reading: " + kCafe + ".ent\n", r.err);
    EXPECT_EQ("light: 1\n     style\n", r.out);
}

#ifdef _WIN32
TEST(Names, DriveLettersAndLetterCaseOnWindows) {
    TempDir dir;
    testutil::WriteFile(dir / "maps/E1M1.BSP", testutil::Bsp29(kText));
    // "C:maps" is the folder maps in the current folder of drive C, which
    // is `dir` for the runs below.
    const std::string drive = dir.path().substr(0, 2);
    ASSERT_EQ(':', drive[1]);
    RunResult r = testutil::Run(BSPGRAB_EXE, {drive + "maps\\*.bsp"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kBanner + "\n  Extracting entities from:  " + drive + "maps\\E1M1.BSP\n" +
                  "   writing to: " + drive + "maps\\E1M1.ent\n",
              r.out);
    EXPECT_EQ(kText, testutil::ReadFile(dir / "maps/E1M1.ent"));

    r = testutil::Run(KVCENSUS_EXE, {"-f", drive + "MAPS\\*.ENT", "style"}, dir.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("reading: " + drive + "MAPS\\E1M1.ent\n", r.err);
    EXPECT_EQ("light\n     style  5\n", r.out);
}
#endif

}  // namespace
