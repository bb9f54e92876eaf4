#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_fixture.hpp"
#include "services/database/skills.hpp"
#include "services/database/work_records.hpp"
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
        if (users_folder) {
            EXPECT_EQ(read_file(vault_dir / "alpha/mine.txt"), "the user's");
        }
        if (c.row_kept || users_folder) continue;
        // With the row gone, the same import works again.
        const ImportResult again =
            vault::import_with_plan(**db, vault_dir, ImportPlan{source.string(), ImportAction::Import, std::nullopt});
        EXPECT_EQ(again.message, "Imported to Vault");
    }
}

// What a record names: the skill's row and the staged folder's device and inode, as text.
struct Named {
    std::string skill;
    std::string device;
    std::string inode;
};

// A record as an earlier build wrote it, keys in byte order, and ones that no longer read: neither may delete a row
// whose folder stands, nor keep one whose folder never came.
TEST(VaultPlacement, StartUpSettlesRecordsStoredInTheEarlierFormAndDropsUnreadableOnes) {
    struct Stored {
        const char* name;
        std::function<std::string(const Named&)> payload;
        bool placed;
        bool row_kept;
    };
    const auto earlier_form = [](const Named& n) {
        return R"({"device":)" + n.device + R"(,"inode":)" + n.inode + R"(,"skill":")" + n.skill +
               R"(","slug":"alpha"})";
    };
    const Stored cases[] = {
        {"earlier form, placed", earlier_form, true, true},
        {"earlier form, never placed", earlier_form, false, false},
        // Nothing names the row, so only the record goes.
        {"not JSON", [](const Named& n) { return R"({"device":)" + n.device + R"(,"inode":)"; }, false, true},
        {"no slug", [](const Named& n) { return R"({"skill":")" + n.skill + R"("})"; }, false, true},
        {"skill not text", [](const Named&) { return std::string(R"({"skill":7,"slug":"alpha"})"); }, false, true},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const fs::path vault_dir = app.state().vault_dir;
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        auto staged = vault::stage_skill(make_skill(app.dir() / "alpha", "Alpha"), vault_dir, std::nullopt);
        ASSERT_TRUE(staged) << staged.error().display();
        struct stat st {};
        ASSERT_EQ(::lstat(staged->copy.path().c_str(), &st), 0);
        const auto placement = vault::record_placement(**db, *staged);
        ASSERT_TRUE(placement);
        const Named named{staged->record.id, std::to_string(st.st_dev), std::to_string(st.st_ino)};
        ASSERT_TRUE(services::database::update_work_payload(**db, *placement, c.payload(named)));
        if (c.placed) {
            ASSERT_TRUE(vault::place_staged(*staged, vault_dir));
        } else {
            fs::remove_all(staged->copy.take());
        }

        vault::settle_interrupted_placements(**db, vault_dir);
        auto row = services::database::find_skill_by_field(**db, SkillLookupField::Slug, "alpha");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.row_kept);
        auto records = services::database::list_work_records(**db, "vault-placement");
        ASSERT_TRUE(records);
        EXPECT_TRUE(records->empty());
    }
}

}  // namespace
}  // namespace dornavelt
