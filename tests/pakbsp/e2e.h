// What the end-to-end tests of pakbsp share: a working folder inside a
// folder of its own, so that anything written outside it shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace pake2e {

class Sandbox {
public:
    Sandbox() { std::filesystem::create_directory(work()); }
    std::string work() const { return outer / "work"; }
    std::string outside() const { return outer.path(); }
    std::string operator/(const std::string& name) const { return work() + "/" + name; }
    // Runs pakbsp in the working folder; it must end by itself and leave
    // nothing beside the working folder.
    testutil::RunResult Run(const std::vector<std::string>& args) {
        testutil::RunResult r = testutil::Run(PAKBSP_EXE, args, work(), 60);
        EXPECT_LT(r.status, 128) << "ended by a signal";
        EXPECT_EQ(std::vector<std::string>{"work"}, testutil::ListDir(outer.path()));
        return r;
    }
    std::vector<std::string> Files() const { return testutil::ListDir(work()); }

private:
    testutil::TempDir outer;
};

}  // namespace pake2e
