#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using services::checksum::directory_checksum;
using testing::TempDir;
using testing::write_file;

// Expected digests were computed once with Python's hashlib from the definition: for each file in order,
// sha256.update(relative_path_utf8 + b"\0" + contents + b"\0").
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// "a/b" = "1" first, then "a-b" = "2" (the component "a" sorts before "a-b").
constexpr const char* kSlashBeforeDash = "ac2cae8ac3fb6d9f9e3ff98d8b21c3f6a9a1a79c20e8b9e03d96c660332e3e65";

std::string digest(const fs::path& p) {
    auto r = directory_checksum(p);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or("");
}

TEST(DirectoryChecksum, EmptyFolderAndFoldersWithoutFilesHashNothing) {
    TempDir dir;
    EXPECT_EQ(digest(dir.path()), kEmpty);
    fs::create_directories(dir / "x/y/z");
    EXPECT_EQ(digest(dir.path()), kEmpty);
}

TEST(DirectoryChecksum, OrdersComponentByComponentAndIgnoresLinksBelowTheRoot) {
    TempDir dir;
    const fs::path skill = dir / "skill";
    write_file(skill / "a-b", "2");
    write_file(skill / "a/b", "1");
    EXPECT_EQ(digest(skill), kSlashBeforeDash);

    fs::create_symlink(skill / "a-b", skill / "file-link");
    fs::create_symlink(skill / "a", skill / "dir-link");
    fs::create_symlink(skill / "missing", skill / "dangling");
    fs::create_directories(skill / "empty");
    ASSERT_EQ(mkfifo((skill / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(digest(skill), kSlashBeforeDash);

    // The root itself is entered through a link, and its own name does not count.
    fs::create_symlink(skill, dir / "via-link");
    EXPECT_EQ(digest(dir / "via-link"), kSlashBeforeDash);
}

TEST(DirectoryChecksum, SortsRawBytesAndFeedsNamesAsLossyText) {
    TempDir dir;
    write_file(dir / "\xC3\xA9", "e");  // é
    write_file(dir / "\x80", "x");      // invalid UTF-8: fed as U+FFFD, sorted as the byte 0x80
    write_file(dir / "z", "z");
    EXPECT_EQ(digest(dir.path()), "ef1cbf6db7fc4d7894049167f535817c3baae5419c093bd9ac266b70cbd9b4cc");
}

TEST(DirectoryChecksum, StreamsFilesLargerThanOneChunk) {
    TempDir dir;
    std::string big(300 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + 3) % 251);
    write_file(dir / "big.bin", big);
    EXPECT_EQ(digest(dir.path()), "48b67b9f2503cef3ca2c98491ab158fc29af19936d538bf0b2da7eb1d5a941a3");
}

TEST(DirectoryChecksum, DependsOnNamesAndContentsOnly) {
    TempDir dir;
    write_file(dir / "SKILL.md", "# s\n");
    write_file(dir / "run.sh", "echo\n");
    const std::string before = digest(dir.path());

    fs::permissions(dir / "run.sh", fs::perms::owner_all);
    fs::last_write_time(dir / "SKILL.md", fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_EQ(digest(dir.path()), before);

    fs::rename(dir / "run.sh", dir / "go.sh");
    EXPECT_NE(digest(dir.path()), before);
}

TEST(DirectoryChecksum, MissingFolderIsAWalkError) {
    TempDir dir;
    auto r = directory_checksum(dir / "gone");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::DirWalk);
    EXPECT_EQ(r.error().display(), "Directory walk error: IO error for operation on " + (dir / "gone").string() +
                                       ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dornavelt
