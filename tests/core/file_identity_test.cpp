#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fs_fixture.hpp"
#include "util/file_identity.hpp"

namespace dornavelt {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr int64_t kSecond = 1'000'000'000;

void set_modified(const std::filesystem::path& path, int64_t ns) {
    const struct timespec times[2] = {{ns / kSecond, ns % kSecond}, {ns / kSecond, ns % kSecond}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileIdentity, EverySameSizeChangeShows) {
    TempDir dir;
    const auto file = dir / "f.md";
    write_file(file, "alpha");
    constexpr int64_t kWhen = 1'600'000'000 * kSecond + 5;
    set_modified(file, kWhen);
    const auto first = file_identity(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 5);
    EXPECT_EQ(first->modified_ns, kWhen);
    EXPECT_EQ(file_identity(file), first) << "looking again changes nothing";

    // The same size, the same modification time put back: only the change time tells.
    write_file(file, "bravo");
    set_modified(file, kWhen);
    const auto rewritten = file_identity(file);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->modified_ns, kWhen);
    EXPECT_NE(rewritten, first);

    // Another file renamed over it.
    write_file(dir / "g.md", "delta");
    set_modified(dir / "g.md", kWhen);
    std::filesystem::rename(dir / "g.md", file);
    const auto replaced = file_identity(file);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->inode, rewritten->inode);

    EXPECT_FALSE(file_identity(dir / "missing.md"));
}

TEST(FileIdentity, OnlyAChangeBeforeTheLookIsSettled) {
    const int64_t now = 1'700'000'000 * kSecond + 500'000'000;
    struct Case {
        int64_t changed_ns;
        int64_t modified_ns;
        bool settled;
    };
    const Case cases[] = {
        {now - 1, now - 1, true},                         // a tick before the look
        {now, now - kSecond, false},                      // in the tick of the look
        {now + 1000, now + 1000, false},                  // a stamp ahead of the coarse clock
        {now - kSecond - 400'000'000, now - kSecond - 400'000'000, true},
        // Whole seconds: a file system that may round a later change down onto the same second.
        {1'700'000'000 * kSecond - kSecond, 1'700'000'000 * kSecond - kSecond, false},
        {1'700'000'000 * kSecond - 3 * kSecond, 1'700'000'000 * kSecond - 3 * kSecond, true},
    };
    for (const Case& c : cases) {
        FileIdentity id;
        id.changed_ns = c.changed_ns;
        id.modified_ns = c.modified_ns;
        EXPECT_EQ(settled_before(id, now), c.settled) << c.changed_ns - now;
    }
}

// The clock read before a look is the one the kernel stamps changes with: a change made after the reading carries a
// stamp no earlier than it, so what was read of it is never taken as settled.
TEST(FileIdentity, AChangeAfterTheClockIsReadIsNotSettled) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        const int64_t looked_at = change_clock_ns();
        write_file(dir / "f.md", std::to_string(i));
        const auto identity = file_identity(dir / "f.md");
        ASSERT_TRUE(identity);
        ASSERT_GE(identity->changed_ns, looked_at) << i;
        ASSERT_FALSE(settled_before(*identity, looked_at)) << i;
    }
}

// Each way a look finds nothing is told apart, and the answers that decide on it follow: absent and no folder on the
// way mean nothing stands there; a refused look (here a loop of links) is an error, since something may.
TEST(FileIdentity, TheWaysALookFindsNothingEachGiveTheirAnswer) {
    TempDir dir;
    write_file(dir / "file", "x");
    std::filesystem::create_symlink(dir / "loop", dir / "loop");
    std::filesystem::create_directory(dir / "folder");
    const auto folder = entry_identity(dir / "folder");
    ASSERT_TRUE(folder);
    struct Case {
        const char* path;
        LookFailure kind;
    };
    for (const Case& c : {Case{"missing", LookFailure::Absent}, Case{"file/below", LookFailure::NotDirectoryOnWay},
                          Case{"loop/below", LookFailure::Refused}}) {
        SCOPED_TRACE(c.path);
        const auto path = dir / c.path;
        const auto identity = entry_identity(path);
        ASSERT_FALSE(identity);
        EXPECT_EQ(look_failure(identity.error()), c.kind);
        const auto resolved = resolved_identity(path);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(look_failure(resolved.error()), c.kind);
        const auto stands = entry_stands(path);
        const auto leads = leads_to(path, *folder);
        if (c.kind == LookFailure::Refused) {
            EXPECT_FALSE(stands);
            EXPECT_FALSE(leads);
        } else {
            ASSERT_TRUE(stands);
            EXPECT_FALSE(*stands);
            ASSERT_TRUE(leads);
            EXPECT_FALSE(*leads);
        }
    }
    // A dangling link stands; the folder is led to through a link, another folder is not it.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_EQ(entry_stands(dir / "dangling").value_or(false), true);
    std::filesystem::create_directory_symlink(dir / "folder", dir / "to-folder");
    EXPECT_EQ(leads_to(dir / "to-folder", *folder).value_or(false), true);
    std::filesystem::create_directory(dir / "other");
    EXPECT_EQ(leads_to(dir / "other", *folder).value_or(true), false);
}

// A folder made later under the same inode number is told apart by its birth time, where the file system keeps one
// and hands the number out again.
TEST(FileIdentity, AFolderMadeLaterUnderAReusedInodeIsAnother) {
    TempDir dir;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::filesystem::create_directory(dir / "placed");
        const auto placed = entry_identity(dir / "placed");
        ASSERT_TRUE(placed);
        if (!placed->birth_ns) GTEST_SKIP() << "this file system keeps no birth times";
        std::filesystem::remove(dir / "placed");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock tick of the first
        std::filesystem::create_directory(dir / "placed");
        const auto later = entry_identity(dir / "placed");
        ASSERT_TRUE(later);
        std::filesystem::remove(dir / "placed");
        if (later->inode != placed->inode) continue;
        EXPECT_NE(*later, *placed);
        return;
    }
    GTEST_SKIP() << "this file system handed out no inode number again";
}

}  // namespace
}  // namespace dornavelt
