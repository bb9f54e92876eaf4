/*
 * Backs up skill folders, files and links into a stamped backup tree, copies folders with their
 * links kept, and then checks on the real file system what arrived and what stayed behind. The
 * plain tests work inside one temporary folder. The OtherFileSystem tests mount a tmpfs, so that
 * source and backup lie on different file systems and the move has to copy and then delete.
 * make_tree and expect_tree belong together: one builds the sample folder, the other demands the
 * same content, permissions and links wherever it ended up, or still in place after a failure.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "services/deployments/backup.hpp"
#include "services/file_copy/skill_copy.hpp"
#include "db_fixture.hpp"
#include "fs_fixture.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;

// Its decimal digits are a folder name in the expected paths below, so changing it means changing
// those literals too.
constexpr int64_t kStamp = 1700000000123;

// Looks at the entry itself and does not follow links, so a dangling link counts as standing.
// fs::exists would follow it and report nothing there.
bool stands(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

// A skill folder with a nested file, an executable, a relative link and a dangling link.
void make_tree(const fs::path& root) {
    // Nothing makes root or bin beforehand; the tree relies on write_file creating missing parent
    // folders.
    write_file(root / "SKILL.md", "# skill");
    write_file(root / "bin/run.sh", "#!/bin/sh\n");
    fs::permissions(root / "bin/run.sh", fs::perms(0751));
    // A relative target stays valid wherever the tree goes. A copy that resolved it would point
    // back into the source.
    fs::create_symlink("bin/run.sh", root / "link");
    fs::create_symlink("/nowhere/at/all", root / "dangling");
}

// Ignores additional entries, so tests can add their own to the tree. A failed ASSERT leaves only
// this helper; the calling test goes on.
void expect_tree(const fs::path& root) {
    EXPECT_EQ(read_file(root / "SKILL.md"), "# skill");
    EXPECT_EQ(read_file(root / "bin/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(root / "bin/run.sh").permissions(), fs::perms(0751));
    ASSERT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_EQ(fs::read_symlink(root / "link"), "bin/run.sh");
    ASSERT_TRUE(fs::is_symlink(root / "dangling"));
    EXPECT_EQ(fs::read_symlink(root / "dangling"), "/nowhere/at/all");
}

TEST(CopyKeepingLinks, KeepsLinksAsLinksAndPermissionBits) {
    TempDir dir;
    make_tree(dir / "src");
    // out/deep does not exist yet, so the copy has to create the missing parents.
    ASSERT_TRUE(file_copy::copy_skill_keeping_links(dir / "src", dir / "out/deep/dst"));
    expect_tree(dir / "out/deep/dst");
}

TEST(CopyKeepingLinks, RefusesPipesInsteadOfBlocking) {
    TempDir dir;
    make_tree(dir / "src");
    // Opening a pipe for reading waits for a writer, so a copy that took it for a plain file would
    // hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "src/zz-pipe").c_str(), 0600), 0);
    auto copied = file_copy::copy_skill_keeping_links(dir / "src", dir / "dst");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().display(), "IO error: Cannot copy what is neither a file, a folder nor a symbolic link: " +
                                            (dir / "src/zz-pipe").string());
    // A refused copy must not leave a partial destination behind.
    EXPECT_FALSE(stands(dir / "dst"));
}

TEST(Backup, MovesWhateverStandsThereIntoTheStampFolder) {
    dornavelt::testing::TestDatabase db;
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        void (*check)(const fs::path&);
    };
    // The link case points at its own parent folder: a backup that followed the link would take
    // the whole target folder instead of the link.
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
        auto moved = backup_existing_path(db.connection(), dir / "target/my-skill", dir / "Backups", "t-1", kStamp, "my-skill");
        ASSERT_TRUE(moved);
        const fs::path expected = dir / "Backups/t-1/1700000000123/my-skill";
        // The result wraps an optional path. The ASSERT above only says that no error occurred;
        // this comparison also fails if the optional is empty.
        EXPECT_EQ(*moved, expected.string());
        EXPECT_FALSE(stands(dir / "target/my-skill"));
        c.check(expected);
    }
}

TEST(Backup, NothingThereCreatesNothing) {
    dornavelt::testing::TestDatabase db;
    TempDir dir;
    auto moved = backup_existing_path(db.connection(), dir / "target/none", dir / "Backups", "t-1", kStamp, "none");
    ASSERT_TRUE(moved);
    // Nothing to back up is a success with an empty optional, not an error.
    EXPECT_FALSE(moved->has_value());
    EXPECT_FALSE(stands(dir / "Backups"));
}

TEST(Backup, TakesTheNextFreeNameInTheStampFolder) {
    dornavelt::testing::TestDatabase db;
    TempDir dir;
    const fs::path stamp = dir / "Backups/t-1/1700000000123";
    write_file(stamp / "s", "old");
    fs::create_symlink("/nowhere", stamp / "s-1");  // a dangling link also takes the name
    write_file(dir / "target/s", "new");
    // The name s is taken by a file and s-1 by the link, so the search goes on to s-2. The old
    // backup must keep its content.
    auto moved = backup_existing_path(db.connection(), dir / "target/s", dir / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (stamp / "s-2").string());
    EXPECT_EQ(read_file(stamp / "s"), "old");
    EXPECT_EQ(read_file(stamp / "s-2"), "new");
}

TEST(Backup, AFailedMoveDeletesAndCopiesNothing) {
    dornavelt::testing::TestDatabase db;
    // The backup tree inside the folder to move: the move fails (a folder cannot go into itself) with an error
    // other than a change of file system.
    TempDir dir;
    make_tree(dir / "target/s");
    // Linux refuses to rename a folder into its own subtree with EINVAL, not with EXDEV, the code
    // for crossing file systems. Only the latter may start copying and deleting.
    auto moved = backup_existing_path(db.connection(), dir / "target/s", dir / "target/s/Backups", "t-1", kStamp, "s");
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
        // Mounting needs privileges, so the tests are skipped where it is refused. The size limit
        // holds the 64 MiB sparse file below only because its hole takes up no space.
        if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=64m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the move across file systems is not tested";
        }
        mounted_ = true;
    }
    // Runs even when SetUp skipped, hence the flag. It also runs before dir_ is destroyed, which
    // could not remove a folder that is still a mount point.
    void TearDown() override {
        if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    TempDir dir_;
    dornavelt::testing::TestDatabase db_;
    // Built from dir_, so it must stay declared after it.
    fs::path mount_point_ = dir_ / "other-fs";
    bool mounted_ = false;
};

TEST_F(OtherFileSystem, MoveIsCopiedThenTheOriginalDeleted) {
    make_tree(dir_ / "target/s");
    write_file(dir_ / "target/f", "file");
    auto folder = backup_existing_path(db_.connection(), dir_ / "target/s", mount_point_ / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(folder) << folder.error().display();
    expect_tree(mount_point_ / "Backups/t-1/1700000000123/s");
    EXPECT_FALSE(stands(dir_ / "target/s"));

    // The backup name comes from the last argument, not from the path: f is stored as s, which the
    // folder already took, and so becomes s-1.
    auto file = backup_existing_path(db_.connection(), dir_ / "target/f", mount_point_ / "Backups", "t-1", kStamp, "s");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (mount_point_ / "Backups/t-1/1700000000123/s-1").string());
    EXPECT_FALSE(stands(dir_ / "target/f"));
}

// The odd nanoseconds reveal a copy that keeps only whole seconds.
struct timespec old_time(time_t seconds) { return timespec{seconds, 123456789}; }

void set_times(const fs::path& p, time_t seconds) {
    const struct timespec times[2] = {old_time(seconds), old_time(seconds)};
    // Without AT_SYMLINK_NOFOLLOW, stamping the link would change bin/run.sh instead.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void expect_times(const fs::path& p, time_t seconds) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // Only the modification time is compared; the access time may change through mere reading.
    EXPECT_EQ(st.st_mtim.tv_sec, seconds) << p;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << p;
}

std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with fixed lists. Hidden
    // names are included.
    std::sort(names.begin(), names.end());
    return names;
}

// Another program saving files into the folder while it is backed up: each file is written whole under a temporary
// name-less inode and then linked into the folder (as careful editors save), through a descriptor of the folder
// opened before the backup began. Files it managed to save are listed in `saved`.
class Saver {
public:
    // The descriptor stays with the folder itself, not its path, so saving goes on after the
    // folder has been renamed.
    explicit Saver(const fs::path& folder) : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Saver() { stop(); }
    // May be called twice: the second call finds no thread to join and no descriptor to close.
    // Joining comes first, so the thread cannot use a closed descriptor.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (folder_ >= 0) ::close(std::exchange(folder_, -1));
    }
    // Filled by the thread without a lock; read it only after stop() has joined.
    std::vector<std::string> saved;

private:
    void run() {
        for (int n = 0; !stop_ && n < 200; ++n) {
            const std::string name = "late-" + std::to_string(n);
            const int fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY, 0640);
            if (fd < 0) return;  // the folder is gone
            const bool written = ::write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
            const std::string proc = "/proc/self/fd/" + std::to_string(fd);
            // The /proc entry is itself a symbolic link to the open file, so it has to be followed
            // to give that file its name.
            const bool linked = written && ::linkat(AT_FDCWD, proc.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            ::close(fd);
            if (!linked) return;
            // Recorded only once the link succeeded, so each listed file stood complete in the
            // folder and the test may demand it.
            saved.push_back(name);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int folder_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The target on a tmpfs, the backup tree on the test's own file system.
TEST_F(OtherFileSystem, AFolderArrivesInTheBackupsAsItWas) {
    const fs::path s = mount_point_ / "target/s";
    make_tree(s);
    write_file(s / "a", "linked twice");
    ASSERT_EQ(::link((s / "a").c_str(), (s / "b").c_str()), 0);
    write_file(s / "noted", "with an attribute");
    ASSERT_EQ(::setxattr((s / "noted").c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0600), 0);
    fs::permissions(s / "pipe", fs::perms(0620));
    write_file(s / "sub/inner", "inner");
    fs::permissions(s / "sub/inner", fs::perms(0640));
    // Set after inner was written. A copy likewise has to fill the folder before it takes away the
    // write permission, which binds users other than root.
    fs::permissions(s / "sub", fs::perms(0550));
    write_sparse_file(s / "sparse", off_t{64} << 20);
    for (int i = 0; i < 100; ++i) write_file(s / "bulk" / std::to_string(i), std::string(8192, 'b'));
    fs::create_directories(s / "inbox");
    set_times(s / "sub/inner", 978307200);
    set_times(s / "sub", 978307201);
    set_times(s / "link", 978307202);
    fs::permissions(s, fs::perms(0700));
    // Comes after the last entry is added to s, because adding one would change the folder's time.
    // The saver writes only into inbox, whose time is not checked.
    set_times(s, 978307203);

    Saver saver(s / "inbox");
    auto moved = backup_existing_path(db_.connection(), s, dir_ / "Backups", "t-1", kStamp, "s");
    saver.stop();
    ASSERT_TRUE(moved) << moved.error().display();
    const fs::path b = dir_ / "Backups/t-1/1700000000123/s";
    EXPECT_EQ(*moved, b.string());
    EXPECT_FALSE(stands(s));
    // The aside went through the target's own work folder, which stays.
    EXPECT_EQ(entries_of(mount_point_ / "target"), std::vector<std::string>{".dornavelt"});
    // The work folder is empty again, so the original that was set aside has been deleted.
    EXPECT_EQ(entries_of(mount_point_ / "target/.dornavelt"), std::vector<std::string>{});

    expect_tree(b);
    struct stat root {}, a {}, bb {}, pipe {};
    ASSERT_EQ(::lstat(b.c_str(), &root), 0);
    EXPECT_EQ(root.st_mode & 07777, 0700u);
    expect_times(b, 978307203);
    ASSERT_EQ(::lstat((b / "a").c_str(), &a), 0);
    ASSERT_EQ(::lstat((b / "b").c_str(), &bb), 0);
    // The same inode shows that a and b are still one file with two names, not two copies.
    EXPECT_EQ(a.st_ino, bb.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(read_file(b / "b"), "linked twice");
    char note[16] = {};
    // The value was stored as 4 bytes without a terminator; the zeroed buffer supplies it for the
    // text comparison.
    EXPECT_EQ(::getxattr((b / "noted").c_str(), "user.note", note, sizeof note), 4);
    EXPECT_STREQ(note, "kept");
    ASSERT_EQ(::lstat((b / "pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    EXPECT_EQ(pipe.st_mode & 07777, 0620u);
    EXPECT_EQ(read_file(b / "sub/inner"), "inner");
    EXPECT_EQ(fs::status(b / "sub/inner").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(b / "sub").permissions(), fs::perms(0550));
    struct stat sparse {};
    ASSERT_EQ(::lstat((b / "sparse").c_str(), &sparse), 0);
    EXPECT_EQ(sparse.st_size, off_t{64} << 20);
    // Blocks count 512 bytes, so 64 MiB written out in full would take 131072 of them.
    EXPECT_LE(sparse.st_blocks, 16 + testing::kHoleSlackBlocks) << "the hole was written out";
    expect_times(b / "sub/inner", 978307200);
    expect_times(b / "sub", 978307201);
    expect_times(b / "link", 978307202);
    EXPECT_EQ(entries_of(b / "bulk").size(), 100u);
    // Everything the other program saved during the backup is in it.
    for (const std::string& name : saver.saved) EXPECT_EQ(read_file(b / "inbox" / name), name);
    // Equal counts rule out additional entries, such as a leftover temporary file.
    EXPECT_EQ(entries_of(b / "inbox").size(), saver.saved.size());
}

TEST_F(OtherFileSystem, AnEntryThatCannotBeCopiedLeavesTheFolderInPlace) {
    const fs::path s = mount_point_ / "target/s";
    make_tree(s);
    const fs::path socket_path = s / "zz-socket";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket entry inside the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    fs::create_directories(dir_ / "Backups/t-1");
    // Stands for an earlier backup, which the cleanup after a failure must not touch.
    write_file(dir_ / "Backups/t-1/1/kept", "earlier run");

    // The second run shows that the first failure left nothing that changes a retry.
    for (int run = 0; run < 2; ++run) {
        auto moved = backup_existing_path(db_.connection(), s, dir_ / "Backups", "t-1", kStamp, "s");
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().display(),
                  "IO error: Cannot back up " + socket_path.string() + ": a socket cannot be copied");
        expect_tree(s);
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_path)));
        EXPECT_EQ(entries_of(mount_point_ / "target"), (std::vector<std::string>{".dornavelt", "s"}));
        EXPECT_EQ(entries_of(mount_point_ / "target/.dornavelt"), std::vector<std::string>{});
        // The failed run's stamp folder is gone, while the earlier one remains.
        EXPECT_EQ(entries_of(dir_ / "Backups/t-1"), std::vector<std::string>{"1"});
    }
    ::close(sock);
}

}  // namespace
}  // namespace dornavelt::services::deployments
