#include "osfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

// Two names of one file, however they are spelled or linked, are one file;
// two files of the same bytes are not.
TEST(FileId, NamesOfOneFileAgree) {
    TempDir t;
    WriteFile(t / "m.bsp", "map");
    WriteFile(t / "copy.bsp", "map");
    std::filesystem::create_hard_link(t / "m.bsp", t / "hard.bsp");
    std::filesystem::create_directories(t / "sub");
    std::vector<std::string> names = {t / "hard.bsp", t / "sub/../m.bsp", t / "sub\\..\\m.bsp"};
#ifndef _WIN32  // Wine makes no symbolic links
    std::filesystem::create_symlink("m.bsp", t / "soft.bsp");
    names.push_back(t / "soft.bsp");
#endif
    FileId id, other;
    ASSERT_TRUE(PathFileId((t / "m.bsp").c_str(), &id));
    for (const std::string& name : names) {
        ASSERT_TRUE(PathFileId(name.c_str(), &other)) << name;
        EXPECT_EQ(id, other) << name;
    }
    ASSERT_TRUE(PathFileId((t / "copy.bsp").c_str(), &other));
    EXPECT_FALSE(id == other);
    EXPECT_FALSE(PathFileId((t / "none.bsp").c_str(), &other));

    const int fd = open(names.back().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(DescriptorFileId(fd, &other));
    EXPECT_EQ(id, other);
    close(fd);
    EXPECT_FALSE(DescriptorFileId(fd, &other));
}

#ifndef _WIN32  // no names of descriptors there
TEST(PathDescriptor, TheNamesOfOpenDescriptors) {
    TempDir t;
    WriteFile(t / "plain", "");
    std::filesystem::create_symlink("/dev/stdout", t / "out");
    std::filesystem::create_symlink("/dev/fd", t / "fds");
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/2";
    const std::pair<std::string, int> cases[] = {
        {"/dev/stdout", 1},      {"/dev/stderr", 2},    {"/dev/stdin", 0},
        {"/dev/fd/1", 1},        {"/proc/self/fd/2", 2}, {self, 2},
        {t / "out", 1},          {t / "fds/2", 2},      {"/dev/null", -1},
        {t / "plain", -1},       {t / "none", -1},      {"/proc/self/fd", -1},
        {"/proc/1/fd/1", -1},  // another process's descriptor is a file like any other
    };
    for (const auto& [path, fd] : cases) EXPECT_EQ(fd, PathDescriptor(path.c_str())) << path;
}
#endif

}  // namespace
