#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_fixture.hpp"
#include "services/database/skills.hpp"
#include "services/vault/import_plan.hpp"
#include "services/vault/placement.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
namespace vault = services::vault;
using testing::make_skill;
using testing::read_file;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;

// Where a process stopped between recording a placement and ending it, and whether start-up must take the folder
// under the slug away again (only one this program placed and that has no row).
struct Interruption {
    const char* name;
    std::function<void(services::database::Connection&, const fs::path&, vault::StagedImport&)> stop;
    bool folder_removed;
};

TEST(VaultPlacement, StartUpRemovesOnlyWhatItPlacedWithoutARow) {
    const auto place = [](auto&, const fs::path& vault_dir, vault::StagedImport& staged) {
        ASSERT_TRUE(vault::place_staged(staged, vault_dir));
    };
    const Interruption cases[] = {
        {"placed, no row", place, true},
        {"placed and stored",
         [&](services::database::Connection& db, const fs::path& vault_dir, vault::StagedImport& staged) {
             place(db, vault_dir, staged);
             ASSERT_TRUE(services::database::insert_skill(db, staged.record));
         },
         false},
        // The user's folder held the slug, so the rename was refused and the copy removed.
        {"refused by a folder of the user's",
         [](auto&, const fs::path& vault_dir, vault::StagedImport& staged) {
             write_file(vault_dir / "alpha/mine.txt", "the user's");
             ASSERT_FALSE(vault::place_staged(staged, vault_dir));
         },
         false},
        // Stopped before the rename: start-up removed the staging folder, then the user made the slug's folder.
        {"stopped before the rename",
         [](auto&, const fs::path& vault_dir, vault::StagedImport& staged) {
             fs::remove_all(staged.copy.take());
             write_file(vault_dir / "alpha/mine.txt", "the user's");
         },
         false},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const fs::path vault_dir = app.state().vault_dir;
        const fs::path source = make_skill(app.dir() / "alpha", "Alpha");
        {
            auto db = app.state().db.lock();
            ASSERT_TRUE(db);
            auto staged = vault::stage_skill(source, vault_dir, std::nullopt);
            ASSERT_TRUE(staged) << staged.error().display();
            ASSERT_TRUE(vault::record_placement(**db, *staged));
            c.stop(**db, vault_dir, *staged);
        }
        const fs::path users_file = vault_dir / "alpha/mine.txt";
        const std::string before = fs::exists(users_file) ? read_file(users_file) : "";

        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        vault::settle_interrupted_placements(**db, vault_dir);
        EXPECT_EQ(fs::exists(vault_dir / "alpha"), !c.folder_removed);
        if (!before.empty()) EXPECT_EQ(read_file(users_file), before);
        if (!c.folder_removed) continue;
        // The same import works again once the folder is gone.
        const ImportResult again =
            vault::import_with_plan(**db, vault_dir, ImportPlan{source.string(), ImportAction::Import, std::nullopt});
        EXPECT_EQ(again.message, "Imported to Vault");
    }
}

}  // namespace
}  // namespace dornavelt
