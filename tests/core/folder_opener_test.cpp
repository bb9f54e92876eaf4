/*
 * Checks open_folder from the outside: a small shell script takes the opener's place on PATH, and
 * the files it writes show which arguments and input reached it. PATH is swapped through a scoped
 * guard, so each test puts the old value back when it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs_fixture.hpp"
#include "util/folder_opener.hpp"

namespace dornavelt {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A stand-in opener on PATH that records its arguments and whether it could read anything from standard input.
void install_opener(const TempDir& dir, int exit_status) {
    // Each argument is followed by a bar, so a path split at its spaces would show several. The
    // script calls cat by absolute path because PATH then holds only the test's folder.
    write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (dir / "args").string() +
                                         "\"\n/bin/cat > \"" + (dir / "stdin").string() + "\"\nexit " +
                                         std::to_string(exit_status) + "\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms(0755));
}

TEST(FolderOpener, RunsTheOpenerWithThePathAsItsOneArgument) {
    TempDir dir;
    install_opener(dir, 0);
    ScopedEnv path("PATH", (dir / "bin").c_str());
    const std::string folder = "/some folder/with $(touch x); spaces";
    EXPECT_TRUE(open_folder(folder));
    EXPECT_EQ(read_file(dir / "args"), folder + "|");
    EXPECT_EQ(read_file(dir / "stdin"), "");
}

TEST(FolderOpener, ReportsFailureAndAMissingOpener) {
    TempDir dir;
    install_opener(dir, 3);
    {
        ScopedEnv path("PATH", (dir / "bin").c_str());
        EXPECT_EQ(open_folder("/x/y").error(), "Failed to open folder: /x/y");
    }
    // Nothing creates this folder, so the lookup finds no opener.
    ScopedEnv path("PATH", (dir / "empty").c_str());
    EXPECT_EQ(open_folder("/x/y").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dornavelt
