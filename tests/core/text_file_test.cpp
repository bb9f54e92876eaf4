/*
 * Checks which files read_text_file accepts and the exact error for each kind it refuses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fs_fixture.hpp"
#include "util/text_file.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(TextFile, ReadsOnlyRegularUtf8Files) {
    TempDir dir;
    write_file(dir / "plain.md", "caf\xc3\xa9\n");
    // A lone E9 opens a three-byte sequence in UTF-8, and the line feed cannot continue it.
    write_file(dir / "latin1.md", "caf\xe9\n");
    fs::create_symlink(dir / "plain.md", dir / "link.md");
    // /dev/zero never ends, so reading it through this link would not finish.
    fs::create_symlink("/dev/zero", dir / "device.md");
    fs::create_symlink(dir / "gone.md", dir / "dangling.md");
    fs::create_directory(dir / "folder.md");
    ASSERT_EQ(mkfifo((dir / "pipe.md").c_str(), 0600), 0);

    EXPECT_EQ(read_text_file(dir / "plain.md").value_or(""), "caf\xc3\xa9\n");
    // Links are followed: what counts is the file at the end, which is why the link to plain.md
    // reads while those to a device or a missing file fail.
    EXPECT_EQ(read_text_file(dir / "link.md").value_or(""), "caf\xc3\xa9\n");
    const std::pair<const char*, const char*> refused[] = {
        {"latin1.md", "IO error: stream did not contain valid UTF-8"},
        {"device.md", "IO error: not a regular file"},
        {"pipe.md", "IO error: not a regular file"},  // refused without opening, so nothing blocks
        {"folder.md", "IO error: Is a directory (os error 21)"},
        {"dangling.md", "IO error: No such file or directory (os error 2)"},
    };
    for (const auto& [name, message] : refused) {
        auto text = read_text_file(dir / name);
        ASSERT_FALSE(text) << name;
        EXPECT_EQ(text.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(text.error().display(), message) << name;
    }
}

}  // namespace
}  // namespace dornavelt
