#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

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
    EXPECT_GT(change_clock_ns(), now);
}

}  // namespace
}  // namespace dornavelt
