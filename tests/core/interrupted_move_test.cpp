#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db_fixture.hpp"
#include "deploy_fixture.hpp"
#include "services/deployments/cross_fs_move.hpp"
#include "services/file_copy/faithful.hpp"
#include "services/deployments/move_journal.hpp"

namespace dornavelt::services::deployments {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::tree_of;
using testing::write_file;

enum class Phase { BeforeRename, Copying, Copied };
enum class Drained { Nothing, Part, All };
enum class Outcome { InPlace, InBackups };

// A move across file systems left at some point by a killed process, with what has happened since.
struct Case {
    const char* name;
    Phase phase;
    Drained drained;   // how much of the aside the move had removed once the copy was whole
    bool place_taken;  // something new stands where the original stood
    bool recorded;     // a history row names the copy as a run's backup
    Outcome outcome;
};

bool work_left(const fs::path& target) {
    return !fs::is_empty(target / ".dornavelt");
}

TEST(InterruptedMove, EndsWithTheOriginalWholeInItsPlaceOrInTheBackups) {
    const Case cases[] = {
        {"journal written, nothing moved", Phase::BeforeRename, Drained::Nothing, false, false, Outcome::InPlace},
        {"copy partial", Phase::Copying, Drained::Nothing, false, false, Outcome::InPlace},
        {"copy partial, place taken", Phase::Copying, Drained::Nothing, true, false, Outcome::InBackups},
        {"copy whole", Phase::Copied, Drained::Nothing, false, false, Outcome::InPlace},
        {"aside partly removed", Phase::Copied, Drained::Part, false, false, Outcome::InPlace},
        {"aside removed", Phase::Copied, Drained::All, false, false, Outcome::InPlace},
        {"aside partly removed, place taken", Phase::Copied, Drained::Part, true, false, Outcome::InBackups},
        {"aside removed, backup in the history", Phase::Copied, Drained::All, false, true, Outcome::InBackups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::TestDatabase db;
        auto& connection = db.connection();
        const fs::path original = dir / "target/s";
        write_file(original / "SKILL.md", "mine");
        write_file(original / "notes/a.txt", "first");
        write_file(original / "notes/deeper/b.txt", "second");
        fs::create_symlink("notes/a.txt", original / "link");
        const auto before = tree_of(original);
        const fs::path destination = dir / "Backups/t-1/1700000000123/s";
        fs::create_directories(destination.parent_path());

        auto record = begin_move(connection, "t-1", original, destination);
        ASSERT_TRUE(record) << record.error().display();
        if (c.phase != Phase::BeforeRename) {
            ASSERT_EQ(std::rename(original.c_str(), record->aside().c_str()), 0);
            file_copy::CopiedFiles copied;
            ASSERT_TRUE(file_copy::copy_faithfully(record->aside(), destination, original, copied));
            if (c.phase == Phase::Copying) fs::remove_all(destination / "notes/deeper");
        }
        if (c.phase == Phase::Copied) {
            ASSERT_TRUE(set_phase(connection, *record, MovePhase::Copied));
        }
        if (c.drained == Drained::Part) fs::remove_all(record->aside() / "notes");
        if (c.drained == Drained::All) fs::remove_all(record->aside());
        if (c.place_taken) fs::create_symlink("/vault/s", original);

        auto found = moves_under_way(connection, "t-1", dir / "target", dir / "Backups");
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ((*found)[0].destination, destination);
        EXPECT_EQ((*found)[0].original(), original);
        auto settled = settle_interrupted_move(connection, std::move((*found)[0]), c.recorded);
        ASSERT_TRUE(settled) << settled.error().display();

        EXPECT_FALSE(work_left(dir / "target"));
        if (c.outcome == Outcome::InPlace) {
            EXPECT_EQ(tree_of(original), before);
            EXPECT_FALSE(fs::exists(dir / "Backups/t-1"));
        } else {
            EXPECT_EQ(tree_of(destination), before);
            EXPECT_EQ(fs::is_symlink(original), c.place_taken);
        }
        EXPECT_EQ(db.count("SELECT count(*) FROM work_records"), 0);
    }
}

// The target's path was pointed at another folder after the kill: nothing is put into it; a whole copy stays in the
// backups and one cut short goes.
TEST(InterruptedMove, LeavesATargetFolderReplacedSinceAsItIs) {
    for (const MovePhase phase : {MovePhase::Copying, MovePhase::Copied}) {
        SCOPED_TRACE(phase == MovePhase::Copying ? "copying" : "copied");
        TempDir dir;
        testing::TestDatabase db;
        auto& connection = db.connection();
        const fs::path original = dir / "target/s";
        write_file(original / "SKILL.md", "mine");
        const auto before = tree_of(original);
        const fs::path destination = dir / "Backups/t-1/1700000000123/s";
        auto record = begin_move(connection, "t-1", original, destination);
        ASSERT_TRUE(record) << record.error().display();
        ASSERT_EQ(std::rename(original.c_str(), record->aside().c_str()), 0);
        file_copy::CopiedFiles copied;
        fs::create_directories(destination.parent_path());
        ASSERT_TRUE(file_copy::copy_faithfully(record->aside(), destination, original, copied));
        ASSERT_TRUE(set_phase(connection, *record, phase));
        fs::rename(dir / "target", dir / "target-moved");
        write_file(dir / "other/notes.txt", "another project's");
        write_file(dir / "other/.dornavelt/manifest.json", "{}");  // a target of its own, with a work folder
        fs::create_directory_symlink(dir / "other", dir / "target");
        const auto other = tree_of(dir / "other");

        auto found = moves_under_way(connection, "t-1", dir / "target", dir / "Backups");
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        auto settled = settle_interrupted_move(connection, std::move((*found)[0]), false);
        ASSERT_TRUE(settled) << settled.error().display();

        EXPECT_EQ(tree_of(dir / "other"), other);
        EXPECT_EQ(db.count("SELECT count(*) FROM work_records"), 0);
        if (phase == MovePhase::Copied) {
            EXPECT_EQ(tree_of(destination), before);
        } else {
            EXPECT_FALSE(fs::exists(dir / "Backups/t-1"));
        }
    }
}

// Sets or clears the immutable attribute, which stops root too; false (with errno) where it cannot be set.
bool set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return done;
}

// A move that a kill left and that cannot be undone now holds up its target's runs with word of where it is stuck and
// what to do; the next run once the cause is gone settles it and goes on.
TEST(InterruptedMove, OneThatCannotSettleNamesItselfUntilItCan) {
    testing::DeployApp app;
    const fs::path target = app.dir() / "target";
    const std::string id = app.add_target(AgentId::Codex, "T", target, DeployStrategy::Copy);
    const fs::path original = target / app.alpha.slug;
    write_file(original / "SKILL.md", "mine");
    const auto mine = tree_of(original);
    const fs::path destination = app.backups() / id / "1700000000123" / app.alpha.slug;
    fs::create_directories(destination.parent_path());
    fs::path aside;
    {
        auto db = commands::lock_db(app.state());
        auto record = begin_move(**db, id, original, destination);
        ASSERT_TRUE(record) << record.error().display();
        aside = record->aside();
        ASSERT_EQ(std::rename(original.c_str(), aside.c_str()), 0);
        file_copy::CopiedFiles copied;
        ASSERT_TRUE(file_copy::copy_faithfully(aside, destination, original, copied));
        ASSERT_TRUE(set_phase(**db, *record, MovePhase::Copied));
    }
    // Undoing the move removes the copy, which the attribute keeps.
    if (!set_immutable(destination, true)) GTEST_SKIP() << "no immutable attribute here: " << std::strerror(errno);
    const nlohmann::json deploy = {{"skillId", app.alpha.id}, {"targetId", id}};
    const std::string stuck = "IO error: A move to Backups on " + target.string() +
                              " cannot be settled, and runs on this target wait for it: Cannot back up " +
                              original.string() + ": Operation not permitted (os error 1). It is stuck in " +
                              aside.string() + " and " + destination.string() +
                              ": make them writable again, then run again.";
    EXPECT_EQ(app.err("deploy_skill_to_target", deploy), stuck);
    EXPECT_EQ(app.err("undeploy_skill_from_target", deploy), stuck);
    ASSERT_TRUE(set_immutable(destination, false)) << std::strerror(errno);

    // Rolled back, then backed up by the deploy as any folder of the user's.
    const auto placed = app.ok("deploy_skill_to_target", deploy);
    ASSERT_EQ(placed["items"].size(), 1u);
    EXPECT_EQ(tree_of(placed["items"][0]["backup_path"].get<std::string>()), mine);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(app.ok("list_deployment_history").size(), 1u);
}

}  // namespace
}  // namespace dornavelt::services::deployments
