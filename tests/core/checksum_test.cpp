#include <gtest/gtest.h>

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "fs_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "util/sha256.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using services::checksum::directory_checksum;
using testing::TempDir;
using testing::write_file;

// The digest by the rule, of (relative path as UTF-8, contents) pairs in the order given: each fed as the path, 0x00,
// the contents, 0x00.
std::string by_rule(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    Sha256 hash;
    for (const auto& [path, contents] : files) {
        hash.update(path);
        hash.update(std::string_view("\0", 1));
        hash.update(contents);
        hash.update(std::string_view("\0", 1));
    }
    return hash.hex_digest().value();
}

const std::string kEmpty = by_rule({});
// The component "a" sorts before "a-b", so "a/b" comes first.
const std::string kSlashBeforeDash = by_rule({{"a/b", "1"}, {"a-b", "2"}});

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
    // By raw bytes: "z" (0x7a), then 0x80 (fed as U+FFFD), then é (0xc3 0xa9).
    EXPECT_EQ(digest(dir.path()), by_rule({{"z", "z"}, {"\xEF\xBF\xBD", "x"}, {"\xC3\xA9", "e"}}));
}

TEST(DirectoryChecksum, StreamsFilesLargerThanOneChunk) {
    TempDir dir;
    std::string big(300 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + 3) % 251);
    write_file(dir / "big.bin", big);
    EXPECT_EQ(digest(dir.path()), by_rule({{"big.bin", big}}));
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
