#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace dornavelt::services::deployments
