#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "services/deployments/backup.hpp"
#include "services/deployments/copy.hpp"
#include "fs_fixture.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int64_t kStamp = 1700000000123;

bool stands(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

// A skill folder with a nested file, an executable, a relative link and a dangling link.
void make_tree(const fs::path& root) {
    write_file(root / "SKILL.md", "# skill");
    write_file(root / "bin/run.sh", "#!/bin/sh\n");
    fs::permissions(root / "bin/run.sh", fs::perms(0751));
    fs::create_symlink("bin/run.sh", root / "link");
    fs::create_symlink("/nowhere/at/all", root / "dangling");
}

void expect_tree(const fs::path& root) {
    EXPECT_EQ(read_file(root / "SKILL.md"), "# skill");
    EXPECT_EQ(read_file(root / "bin/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(root / "bin/run.sh").permissions(), fs::perms(0751));
    ASSERT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_EQ(fs::read_symlink(root / "link"), "bin/run.sh");
    ASSERT_TRUE(fs::is_symlink(root / "dangling"));
    EXPECT_EQ(fs::read_symlink(root / "dangling"), "/nowhere/at/all");
}

TEST(CopyPath, KeepsLinksAsLinksAndPermissionBits) {
    TempDir dir;
    make_tree(dir / "src");
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "out/deep/dst"));
    expect_tree(dir / "out/deep/dst");

    fs::create_symlink(dir / "src", dir / "link-to-src");
    ASSERT_TRUE(copy_path(dir / "link-to-src", dir / "copied-link"));
    EXPECT_TRUE(fs::is_symlink(dir / "copied-link"));
}

TEST(CopyPath, RefusesPipesInsteadOfBlocking) {
    TempDir dir;
    make_tree(dir / "src");
    ASSERT_EQ(mkfifo((dir / "src/zz-pipe").c_str(), 0600), 0);
    auto copied = copy_dir_recursive(dir / "src", dir / "dst");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind(), AppError::Kind::Io);
    EXPECT_FALSE(stands(dir / "dst/zz-pipe"));
}

TEST(Backup, MovesWhateverStandsThereIntoTheStampFolder) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        void (*check)(const fs::path&);
    };
    const Case cases[] = {
        {"folder", make_tree, expect_tree},
        {"file", [](const fs::path& p) { write_file(p, "text"); },
         [](const fs::path& p) { EXPECT_EQ(read_file(p), "text"); }},
        {"link", [](const fs::path& p) { fs::create_directory_symlink(p.parent_path(), p); },
         [](const fs::path& p) { EXPECT_TRUE(fs::is_symlink(p)); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("/nowhere", p); },
         [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), "/nowhere"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "target");
        c.make(dir / "target/my-skill");
        auto moved = backup_existing_path(dir / "target/my-skill", dir / "Backups", "t-1", kStamp, "my-skill");
        ASSERT_TRUE(moved);
        const fs::path expected = dir / "Backups/t-1/1700000000123/my-skill";
        EXPECT_EQ(*moved, expected.string());
        EXPECT_FALSE(stands(dir / "target/my-skill"));
        c.check(expected);
    }
}

TEST(Backup, NothingThereCreatesNothing) {
    TempDir dir;
    auto moved = backup_existing_path(dir / "target/none", dir / "Backups", "t-1", kStamp, "none");
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->has_value());
    EXPECT_FALSE(stands(dir / "Backups"));
}

TEST(Backup, TakesTheNextFreeNameInTheStampFolder) {
    TempDir dir;
    const fs::path stamp = dir / "Backups/t-1/1700000000123";
    write_file(stamp / "s", "old");
    fs::create_symlink("/nowhere", stamp / "s-1");  // a dangling link also takes the name
    write_file(dir / "target/s", "new");
    auto moved = backup_existing_path(dir / "target/s", dir / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (stamp / "s-2").string());
    EXPECT_EQ(read_file(stamp / "s"), "old");
    EXPECT_EQ(read_file(stamp / "s-2"), "new");
}

TEST(Backup, AFailedMoveDeletesAndCopiesNothing) {
    // The backup tree inside the folder to move: the move fails (a folder cannot go into itself) with an error
    // other than a change of file system.
    TempDir dir;
    make_tree(dir / "target/s");
    auto moved = backup_existing_path(dir / "target/s", dir / "target/s/Backups", "t-1", kStamp, "s");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind(), AppError::Kind::Io);
    expect_tree(dir / "target/s");
    EXPECT_FALSE(stands(dir / "target/s/Backups/t-1/1700000000123/s"));
}

// A tmpfs mounted for the test, so that a move into it crosses file systems.
class OtherFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(mount_point_);
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=8m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the move across file systems is not tested";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    TempDir dir_;
    fs::path mount_point_ = dir_ / "other-fs";
    bool mounted_ = false;
};

TEST_F(OtherFileSystem, MoveIsCopiedThenTheOriginalDeleted) {
    make_tree(dir_ / "target/s");
    write_file(dir_ / "target/f", "file");
    auto folder = backup_existing_path(dir_ / "target/s", mount_point_ / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(folder) << folder.error().display();
    expect_tree(mount_point_ / "Backups/t-1/1700000000123/s");
    EXPECT_FALSE(stands(dir_ / "target/s"));

    auto file = backup_existing_path(dir_ / "target/f", mount_point_ / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (mount_point_ / "Backups/t-1/1700000000123/s-1").string());
    EXPECT_FALSE(stands(dir_ / "target/f"));
}

TEST_F(OtherFileSystem, AFailedCopyDeletesNothing) {
    make_tree(dir_ / "target/s");
    ASSERT_EQ(mkfifo((dir_ / "target/s/pipe").c_str(), 0600), 0);
    auto moved = backup_existing_path(dir_ / "target/s", mount_point_ / "Backups", "t-1", kStamp, "s");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind(), AppError::Kind::Io);
    expect_tree(dir_ / "target/s");
    EXPECT_TRUE(stands(dir_ / "target/s/pipe"));
}

}  // namespace
}  // namespace dornavelt::services::deployments
