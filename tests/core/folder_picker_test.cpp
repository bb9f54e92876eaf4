#include <gtest/gtest.h>

#include "fs_fixture.hpp"
#include "util/folder_picker.hpp"

namespace dornavelt {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A stand-in dialog on PATH that records its arguments, prints `answer` and ends with `status`.
void install_zenity(const TempDir& dir, const std::string& answer, int status) {
    write_file(dir / "answer", answer);
    write_file(dir / "bin/zenity", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (dir / "args").string() +
                                       "\"\n/bin/cat \"" + (dir / "answer").string() + "\"\nexit " +
                                       std::to_string(status) + "\n");
    fs::permissions(dir / "bin/zenity", fs::perms(0755));
}

TEST(FolderPicker, AnswersTheChosenFolderOrNone) {
    struct Case {
        std::string output;
        int status;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/home/ada/skills\n", 0, "/home/ada/skills"},
        {"  /home/ada/x///\n", 0, "/home/ada/x"},
        {"/\n", 0, ""},
        {"\n", 0, std::nullopt},
        {"/home/ada/skills\n", 1, std::nullopt},
        {"/home/ada/caf\xff\n", 0, "/home/ada/caf\uFFFD"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        install_zenity(dir, c.output, c.status);
        ScopedEnv path("PATH", (dir / "bin").c_str());
        auto r = pick_folder_dialog();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.expected) << c.output;
        EXPECT_EQ(read_file(dir / "args"), "--file-selection|--directory|--title|Select skill directory|");
    }
}

TEST(FolderPicker, MissingDialogIsTheSystemText) {
    TempDir dir;
    ScopedEnv path("PATH", (dir / "empty").c_str());
    EXPECT_EQ(pick_folder_dialog().error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dornavelt
