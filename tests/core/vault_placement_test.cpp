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
using services::database::SkillLookupField;
using testing::make_skill;
using testing::read_file;
using testing::TestApp;
using testing::write_file;

// Where a process stopped after committing a placement's row and record, and what start-up must leave.
struct Interruption {
    const char* name;
    std::function<void(const fs::path& vault_dir, vault::StagedImport&)> stop;
    bool row_kept;
};

TEST(VaultPlacement, StartUpDeletesTheRowOfAFolderThatNeverCame) {
    const Interruption cases[] = {
        // Start-up then removes the staging folder, as every leftover of the Vault.
        {"before the rename", [](const fs::path&, vault::StagedImport& staged) { fs::remove_all(staged.copy.take()); },
         false},
        {"after the rename",
         [](const fs::path& vault_dir, vault::StagedImport& staged) {
             ASSERT_TRUE(vault::place_staged(staged, vault_dir));
         },
         true},
        {"after a rename refused by a folder of the user's",
         [](const fs::path& vault_dir, vault::StagedImport& staged) {
             write_file(vault_dir / "alpha/mine.txt", "the user's");
             ASSERT_FALSE(vault::place_staged(staged, vault_dir));
         },
         false},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const fs::path vault_dir = app.state().vault_dir;
        const fs::path source = make_skill(app.dir() / "alpha", "Alpha");
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        auto staged = vault::stage_skill(source, vault_dir, std::nullopt);
        ASSERT_TRUE(staged) << staged.error().display();
        ASSERT_TRUE(vault::record_placement(**db, *staged));
        c.stop(vault_dir, *staged);
        const bool users_folder = fs::exists(vault_dir / "alpha/mine.txt");

        vault::settle_interrupted_placements(**db, vault_dir);
        auto row = services::database::find_skill_by_field(**db, SkillLookupField::Slug, "alpha");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.row_kept);
        EXPECT_EQ(fs::exists(vault_dir / "alpha/SKILL.md"), c.row_kept);
        if (users_folder) EXPECT_EQ(read_file(vault_dir / "alpha/mine.txt"), "the user's");
        if (c.row_kept || users_folder) continue;
        // With the row gone, the same import works again.
        const ImportResult again =
            vault::import_with_plan(**db, vault_dir, ImportPlan{source.string(), ImportAction::Import, std::nullopt});
        EXPECT_EQ(again.message, "Imported to Vault");
    }
}

}  // namespace
}  // namespace dornavelt
