#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "commands/vault_commands.hpp"
#include "services/database/work_records.hpp"
#include "services/vault/import_plan.hpp"
#include "util/json_forms.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_skill;
using testing::TempDir;
using testing::TestApp;

ImportPlan plan(const fs::path& folder, ImportAction action = ImportAction::Import,
                std::optional<std::string> rename_to = std::nullopt) {
    return {folder.string(), action, std::move(rename_to)};
}

// A result as both runs must give it: ids and times are new in each run, and Vault paths lie in each run's Vault.
json comparable(ImportResult result, const fs::path& vault) {
    json out = json::parse(to_json_text(result));
    if (out["skill"].is_object()) {
        out["skill"].erase("id");
        out["skill"].erase("created_at");
        out["skill"].erase("updated_at");
        out["skill"]["vault_path"] = fs::path(out["skill"]["vault_path"].get<std::string>()).lexically_relative(vault);
    }
    return out;
}

// Every file below the Vault with its contents, and the stored slugs in list order.
std::map<std::string, std::string> vault_files(const fs::path& vault) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(vault)) {
        const std::string relative = entry.path().lexically_relative(vault).string();
        files[relative] = entry.is_regular_file() ? testing::read_file(entry.path()) : "<folder>";
    }
    return files;
}

// A stray Vault folder that no record names: importing under its slug fails.
void add_stray_folder(AppState& state) { fs::create_directories(state.vault_dir / "gamma"); }

// The folders are read and copied ahead on several threads; the answers, their order, the Vault folders and the
// rows are still those of carrying the plans out one by one, conflicts within the batch and failures included.
TEST(BatchImport, GivesWhatOneByOneGives) {
    TempDir sources;
    const fs::path s = sources.path();
    const std::vector<ImportPlan> plans = {
        plan(make_skill(s / "alpha", "Alpha")),
        plan(make_skill(s / "alpha-copy", "Alpha")),                     // same content: already in the Vault
        plan(make_skill(s / "alpha-other", "Alpha", "# Other\n")),       // same name: a conflict
        plan(s / "alpha-other", ImportAction::Rename, "Alpha Two"),      // imported under the new name
        plan(make_skill(s / "beta", "Beta"), ImportAction::Skip),
        plan(s / "missing"),
        plan(make_skill(s / "blank", "Blank"), ImportAction::Rename, "!!!"),
        plan(make_skill(s / "unnamed", "Unnamed"), ImportAction::Rename),
        plan((make_skill(s / "nest/inner", "Inner"), s / "nest")),       // a folder of skill folders
        plan(make_skill(s / "gamma", "Gamma")),                          // a stray Vault folder holds the slug
        plan(make_skill(s / "loop", "Delta")),                           // its copy fails on a fan of links
        plan(make_skill(s / "delta", "Delta", "# Another\n")),           // so this one takes the slug
        plan(make_skill(s / "epsilon", "Epsilon")),
        plan(make_skill(s / "epsilon-again", "Epsilon")),
        plan(s / "beta"),
        plan(make_skill(s / "zeta", "Zeta"), ImportAction::Rename, "Epsilon"),  // a slug taken within the batch
    };
    testing::make_link_fan(s / "loop/refs", 40);

    std::vector<json> one_by_one, batched, grouped;
    std::map<std::string, std::string> one_by_one_vault, batched_vault, grouped_vault;
    {
        TestApp app;
        add_stray_folder(app.state());
        auto db = app.state().db.lock();
        ASSERT_TRUE(db);
        for (const ImportPlan& p : plans) {
            services::vault::PreparedPlan scanned = services::vault::scan_plan(p, app.state().helpers);
            one_by_one.push_back(comparable(services::vault::import_with_plan(**db, app.state().vault_dir, p, scanned),
                                            app.state().vault_dir));
        }
        one_by_one_vault = vault_files(app.state().vault_dir);
    }
    {
        TestApp app;
        add_stray_folder(app.state());
        auto results = commands::batch_import_skills(plans, std::nullopt, app.state(), app.app());
        ASSERT_TRUE(results) << results.error();
        for (auto& r : *results) batched.push_back(comparable(std::move(r), app.state().vault_dir));
        batched_vault = vault_files(app.state().vault_dir);
        auto listed = commands::list_vault_skills(std::nullopt, app.state());
        ASSERT_TRUE(listed);
        std::vector<std::string> slugs;
        for (const auto& skill : *listed) slugs.push_back(skill.slug);
        EXPECT_EQ(slugs, (std::vector<std::string>{"alpha", "alpha-two", "beta", "delta", "epsilon"}));
    }

    {
        // Every plan in one group, so each decision meets rows the group has stored and folders it has not placed.
        TestApp app;
        add_stray_folder(app.state());
        const fs::path& vault = app.state().vault_dir;
        std::vector<ImportResult> results;
        {
            services::vault::BatchStaging staging(vault);
            std::vector<services::vault::PreparedPlan> prepared;
            for (const ImportPlan& p : plans) {
                prepared.push_back(services::vault::prepare_plan(p, vault, staging, app.state().helpers));
            }
            auto db = app.state().db.lock();
            ASSERT_TRUE(db);
            services::vault::EndedPlacements ended;
            EXPECT_EQ(services::vault::import_plan_group(**db, vault, plans, prepared, ended, results), plans.size());
            ended.forget(**db);
            auto records = services::database::list_work_records(**db, "vault-placement");
            ASSERT_TRUE(records);
            EXPECT_TRUE(records->empty());
        }
        for (auto& r : results) grouped.push_back(comparable(std::move(r), vault));
        grouped_vault = vault_files(vault);
    }

    ASSERT_EQ(batched.size(), plans.size());
    ASSERT_EQ(grouped.size(), plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(batched[i], one_by_one[i]) << plans[i].candidate_path;
        EXPECT_EQ(grouped[i], one_by_one[i]) << plans[i].candidate_path;
    }
    // Unused copies are gone: no staging folder stays.
    EXPECT_EQ(batched_vault, one_by_one_vault);
    EXPECT_EQ(grouped_vault, one_by_one_vault);
    const std::vector<std::string> statuses = [&] {
        std::vector<std::string> out;
        for (const json& r : batched) out.push_back(r["status"].get<std::string>() + ": " + r["message"].get<std::string>());
        return out;
    }();
    EXPECT_EQ(statuses[1], "skipped: Already in Vault");
    EXPECT_EQ(statuses[2], "conflict: A different Skill with this name already exists");
    EXPECT_EQ(statuses[3], "imported: Imported to Vault");
    EXPECT_EQ(statuses[9], "failed: Skill already exists in Vault: gamma");
    EXPECT_TRUE(statuses[10].starts_with("failed: ")) << statuses[10];
    EXPECT_EQ(statuses[11], "imported: Imported to Vault");
    EXPECT_EQ(statuses[13], "skipped: Already in Vault");
    EXPECT_EQ(statuses[15], "failed: Skill already exists in Vault: epsilon");
}

}  // namespace
}  // namespace dornavelt
