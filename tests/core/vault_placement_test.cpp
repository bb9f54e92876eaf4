/*
 * Plays out imports that stop after their row and record are committed, then runs
 * settle_interrupted_placements as start-up would and looks at what is left. The cases share one
 * path: stage_skill makes the copy, record_placement writes the row and the record, the copy is
 * then placed or deleted, and settling decides from the record and the disk. The tests compare the
 * skill's row, the "vault-placement" records, the folders and the text on stderr. Each case builds
 * its own TestApp, so no row or folder carries over to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "services/database/skills.hpp"
#include "services/database/work_records.hpp"
#include "services/vault/import_plan.hpp"
#include "services/vault/placement.hpp"
#include "skill_fixture.hpp"
#include "util/file_identity.hpp"
#include "util/json_forms.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
namespace vault = services::vault;
using nlohmann::json;
using services::database::SkillLookupField;
using testing::make_skill;
using testing::read_file;
using testing::TestApp;
using testing::write_file;

// Where a process stopped after committing a placement's row and record, and what start-up must leave.
struct Interruption {
    const char* name;
    // Runs after the commit and before start-up's settling, and leaves the disk as the process
    // would have left it.
    std::function<void(const fs::path& vault_dir, vault::StagedImport&)> stop;
    bool row_kept;
};

// The two moments a kill can come: the staged folder never renamed (and gone), or renamed into place.
void stop_before_rename(const fs::path&, vault::StagedImport& staged) { fs::remove_all(staged.copy.take()); }
// ASSERT_TRUE needs a function returning void, and a failure leaves only this function, so the
// calling test goes on and reports its own checks too.
void stop_after_rename(const fs::path& vault_dir, vault::StagedImport& staged) {
    ASSERT_TRUE(vault::place_staged(staged, vault_dir));
}

TEST(VaultPlacement, StartUpDeletesOnlyTheRowOfAFolderThatNeverCame) {
    const Interruption cases[] = {
        // Start-up then removes the staging folder, as every leftover of the Vault.
        {"before the rename", stop_before_rename, false},
        {"after the rename", stop_after_rename, true},
        // Not the folder it placed, but something stands there: the row stays, and that is said.
        {"after a rename refused by a folder of the user's",
         [](const fs::path& vault_dir, vault::StagedImport& staged) {
             // The folder appears after the row was recorded, so staging saw a free slug and only
             // the rename runs into it.
             write_file(vault_dir / "alpha/mine.txt", "the user's");
             ASSERT_FALSE(vault::place_staged(staged, vault_dir));
         },
         true},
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
        // The record must be written while the staged folder still stands, before the stop either
        // renames or deletes it.
        ASSERT_TRUE(vault::record_placement(**db, *staged));
        c.stop(vault_dir, *staged);
        // Noted before settling, so that if start-up wrongly deleted the user's folder the checks
        // below would still run and fail.
        const bool users_folder = fs::exists(vault_dir / "alpha/mine.txt");

        ::testing::internal::CaptureStderr();
        vault::settle_interrupted_placements(**db, vault_dir);
        const std::string said = ::testing::internal::GetCapturedStderr();
        auto row = services::database::find_skill_by_field(**db, SkillLookupField::Slug, "alpha");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.row_kept);
        // The record goes in all three cases, also where the row stays because of a strange
        // folder: the matter is settled and is not raised again at the next start.
        EXPECT_TRUE(services::database::list_work_records(**db, "vault-placement").value().empty());
        if (users_folder) {
            EXPECT_EQ(read_file(vault_dir / "alpha/mine.txt"), "the user's");
            EXPECT_FALSE(fs::exists(vault_dir / "alpha/SKILL.md"));
            EXPECT_NE(said.find("the folder at Vault/alpha is not the one it placed"), std::string::npos) << said;
        } else {
            // The two ordinary outcomes, row deleted or row kept with its folder, are settled
            // without a word.
            EXPECT_EQ(said, "");
        }
        if (c.row_kept) continue;
        // With the row gone, the same import works again.
        const ImportPlan plan{source.string(), ImportAction::Import, std::nullopt};
        // Goes through the scan and the plan, the way a real import does, so a leftover row or
        // folder of the slug would show as another message.
        vault::PreparedPlan scanned = vault::scan_plan(plan, app.state().helpers);
        const ImportResult again = vault::import_with_plan(**db, vault_dir, plan, scanned);
        EXPECT_EQ(again.message, "Imported to Vault");
    }
}

// Putting a removed folder back under its row: wherever the process stopped, start-up keeps the row and its loadout,
// and the same import works again afterwards.
TEST(VaultPlacement, StartUpKeepsTheRowWhoseFolderWasBeingPutBack) {
    const Interruption cases[] = {
        {"before the rename", stop_before_rename, true},
        {"after the rename", stop_after_rename, true},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const fs::path vault_dir = app.state().vault_dir;
        const fs::path source = make_skill(app.dir() / "alpha", "Alpha");
        // The braces make an array holding one object, and the reply has one result for each plan,
        // hence the [0] in import below.
        const json plans = {{{"candidatePath", source.string()}, {"action", "import"}}};
        const auto import = [&] {
            return json::parse(app.call("batch_import_skills", json{{"plans", plans}}.dump()).value())[0];
        };
        const std::string id = import()["skill"]["id"];
        // The loadout refers to the skill by id, so it shows afterwards whether the row survived
        // or was dropped on the way.
        ASSERT_TRUE(app.call("create_loadout", json{{"request", {{"name", "L"}, {"skillIds", {id}}}}}.dump()));
        // Removes the folder behind the database's back: the row and the loadout stay, which is
        // the state that putting back starts from.
        fs::remove_all(vault_dir / "alpha");
        {
            // The lock lasts to the end of this block, so it is released before app.call is used
            // again below.
            auto db = app.state().db.lock();
            ASSERT_TRUE(db);
            const auto stored = services::database::require_skill(**db, id);
            ASSERT_TRUE(stored);
            // The stored row is handed in, so the staged copy is meant for that row and its id
            // instead of a new one. This is what sets the case apart from a first import, where a
            // rename that never came costs the row.
            auto staged = vault::stage_skill(source, vault_dir, std::nullopt, &*stored);
            ASSERT_TRUE(staged) << staged.error().display();
            ASSERT_TRUE(vault::record_placement(**db, *staged));
            c.stop(vault_dir, *staged);
            vault::settle_interrupted_placements(**db, vault_dir);
            EXPECT_TRUE(services::database::list_work_records(**db, "vault-placement").value().empty());
        }
        const json detail = json::parse(app.call("list_loadouts", "{}").value());
        ASSERT_EQ(detail.size(), 1u);
        // A count of 1 means the row was not deleted: deleting it and adding it again would have
        // lost its place in the loadout.
        EXPECT_EQ(detail[0]["skill_count"], 1);
        const json listed = json::parse(app.call("list_vault_skills", "{}").value());
        ASSERT_EQ(listed.size(), c.row_kept ? 1u : 0u);
        EXPECT_EQ(listed[0]["id"], id);
        // Only the stop before the rename gets here, as the other one has already put the folder
        // back.
        if (!fs::exists(vault_dir / "alpha")) {
            const json again = import();
            EXPECT_EQ(again["message"], "Imported to Vault");
            // The import takes up the kept row again; a new id would leave the loadout pointing at
            // nothing.
            EXPECT_EQ(again["skill"]["id"], id);
        }
        EXPECT_EQ(read_file(vault_dir / "alpha/SKILL.md"), read_file(source / "SKILL.md"));
    }
}

// How a look at the slug's place fails decides: nothing there, or no folder on the way, proves the rename never
// happened and the row goes; a refused look proves nothing, so row and record stay for the next start.
TEST(VaultPlacement, EachWayTheLookFailsLeadsToItsOwnDecision) {
    struct Case {
        const char* name;
        std::function<fs::path(TestApp&)> vault_seen;  // the Vault as start-up is given it
        bool row_kept;
    };
    const Case cases[] = {
        {"absent", [](TestApp& app) { return app.state().vault_dir; }, false},
        {"not a folder on the way",
         [](TestApp& app) {
             // Looking up a-file/alpha fails because a-file is a regular file. No folder can stand
             // below it, so this proves as much as finding nothing.
             write_file(app.dir() / "a-file", "not a folder");
             return app.dir() / "a-file";
         },
         false},
        {"refused (a loop of links)",
         [](TestApp& app) {
             // The link points to itself, so resolving anything below it fails with too many
             // levels of links. That says nothing about whether alpha exists.
             fs::create_symlink(app.dir() / "loop", app.dir() / "loop");
             return app.dir() / "loop";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        auto staged = vault::stage_skill(make_skill(app.dir() / "alpha", "Alpha"), app.state().vault_dir, std::nullopt);
        ASSERT_TRUE(staged) << staged.error().display();
        ASSERT_TRUE(vault::record_placement(**db, *staged));
        // The staged folder is gone and was not renamed, so in each case the truth on disk is the
        // same and only the view through vault_seen differs.
        fs::remove_all(staged->copy.take());

        ::testing::internal::CaptureStderr();
        vault::settle_interrupted_placements(**db, c.vault_seen(app));
        const std::string said = ::testing::internal::GetCapturedStderr();
        auto row = services::database::find_skill_by_field(**db, SkillLookupField::Slug, "alpha");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.row_kept);
        // Row and record share one fate here: both go when the look is conclusive, and both stay
        // when it was refused, so that a later start can try again.
        EXPECT_EQ(services::database::list_work_records(**db, "vault-placement").value().size(), c.row_kept ? 1u : 0u);
        EXPECT_EQ(said.find("left the record of placing Vault/alpha to the next start") != std::string::npos,
                  c.row_kept)
            << said;
    }
}

// What a record names: the skill's row and the staged folder's identity, as JSON text.
struct Named {
    std::string skill;
    // Already JSON text, so the payloads splice it in without quotes, while the skill's id is put
    // between quotes.
    std::string folder;
};

// A record read whatever the order of its keys, and ones that do not read: those are said and left as they stand,
// neither deleting a row nor the record.
TEST(VaultPlacement, StartUpReadsRecordsInAnyKeyOrderAndLeavesUnreadableOnesAsTheyStand) {
    struct Stored {
        const char* name;
        // Builds the text that replaces the record's own payload, from the real id and identity,
        // so that only the intended flaw is wrong with it.
        std::function<std::string(const Named&)> payload;
        // Whether the staged folder is renamed into place before start-up looks, or deleted.
        bool placed;
        bool readable;
        bool row_kept;
    };
    const auto byte_order = [](const Named& n) {
        // "folder", "skill", "slug" is the order in which sorted keys come out.
        return R"({"folder":)" + n.folder + R"(,"skill":")" + n.skill + R"(","slug":"alpha"})";
    };
    // Only the first two payloads can be read, and they show both decisions. The others are each
    // spoiled in one way: text cut off after "skill":, no folder identity, a number for the id,
    // and a slug of "..", which joined to the Vault's path would name its parent folder. All four
    // are unplaced, so a reader that guessed would delete the row and be noticed.
    const Stored cases[] = {
        {"keys in byte order, placed", byte_order, true, true, true},
        {"keys in byte order, never placed", byte_order, false, true, false},
        {"not JSON", [](const Named& n) { return R"({"folder":)" + n.folder + R"(,"skill":)"; }, false, false, true},
        {"no identity", [](const Named& n) { return R"({"skill":")" + n.skill + R"(","slug":"alpha"})"; }, false,
         false, true},
        {"skill not text", [](const Named& n) { return R"({"folder":)" + n.folder + R"(,"skill":7,"slug":"alpha"})"; },
         false, false, true},
        {"slug leaves the Vault",
         [](const Named& n) { return R"({"folder":)" + n.folder + R"(,"skill":")" + n.skill + R"(","slug":".."})"; },
         false, false, true},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp app;
        const fs::path vault_dir = app.state().vault_dir;
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        auto staged = vault::stage_skill(make_skill(app.dir() / "alpha", "Alpha"), vault_dir, std::nullopt);
        ASSERT_TRUE(staged) << staged.error().display();
        // Read while the folder still stands at its staging path, because further down it is
        // renamed or deleted.
        const auto identity = entry_identity(staged->copy.path());
        ASSERT_TRUE(identity);
        const auto placement = vault::record_placement(**db, *staged);
        ASSERT_TRUE(placement);
        const Named named{staged->record.id, to_json_text(*identity)};
        // record_placement has stored a valid payload together with the row; only the payload is
        // swapped, so row and record otherwise stay as a real import leaves them.
        ASSERT_TRUE(services::database::update_work_payload(**db, *placement, c.payload(named)));
        if (c.placed) {
            ASSERT_TRUE(vault::place_staged(*staged, vault_dir));
        } else {
            fs::remove_all(staged->copy.take());
        }

        ::testing::internal::CaptureStderr();
        vault::settle_interrupted_placements(**db, vault_dir);
        const std::string said = ::testing::internal::GetCapturedStderr();
        auto row = services::database::find_skill_by_field(**db, SkillLookupField::Slug, "alpha");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->has_value(), c.row_kept);
        auto records = services::database::list_work_records(**db, "vault-placement");
        ASSERT_TRUE(records);
        // A record that was read is finished and removed, whichever way the decision went; an
        // unreadable one is still there for the next start.
        EXPECT_EQ(records->size(), c.readable ? 0u : 1u);
        EXPECT_EQ(said.starts_with("Dornavelt left a recorded vault-placement of Vault alone: "), !c.readable) << said;
    }
}

}  // namespace
}  // namespace dornavelt
