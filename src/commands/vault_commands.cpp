#include "commands/vault_commands.hpp"

#include <algorithm>

#include "commands/db_lock.hpp"
#include "commands/summary_job.hpp"
#include "services/database/skills.hpp"
#include "services/vault/import_plan.hpp"
#include "services/vault/skill_detail.hpp"
#include "services/vault/skill_md.hpp"
#include "util/folder_opener.hpp"
#include "util/parallel.hpp"
#include "util/paths.hpp"

namespace dornavelt::commands {
namespace fs = std::filesystem;
namespace vault = services::vault;
using services::database::Connection;

CommandResult<SkillRecord> import_skill(std::string candidate_path, std::optional<std::string> locale,
                                        AppState& state, framework::AppHandle& app) {
    auto record = command_result(
        vault::import_skill_to_vault_with_slug(native_path(candidate_path), state.vault_dir, std::nullopt));
    if (!record) return record;
    auto stored = locked(state, [&](Connection& db) { return vault::insert_or_discard(db, state.vault_dir, *record); });
    if (!stored) return std::unexpected(std::move(stored.error()));
    (void)spawn_pending_summary_job(std::move(locale), app);
    return record;
}

CommandResult<std::vector<ImportResult>> batch_import_skills(std::vector<ImportPlan> plans,
                                                             std::optional<std::string> locale, AppState& state,
                                                             framework::AppHandle& app) {
    // Reading and copying the folders, the bulk of the work, runs on several threads; meanwhile each plan in order,
    // once its folder is read, decides, places and stores under the lock, exactly as one by one, in one transaction.
    vault::BatchStaging staging(state.vault_dir, plans.size());  // outlives the copies staged in it
    std::vector<vault::PreparedPlan> prepared(plans.size());
    CommandResult<std::vector<ImportResult>> results;
    run_alongside(
        plans.size(), [&](size_t i) { prepared[i] = vault::prepare_plan(plans[i], state.vault_dir, staging); },
        [&](const WaitForWork& wait_for) {
            if (!plans.empty()) wait_for(0);  // the lock is not held while nothing can be placed yet
            results = locked(state, [&](Connection& db) -> Result<std::vector<ImportResult>> {
                return vault::import_in_one_transaction(db, state.vault_dir, plans, prepared, wait_for);
            });
        });
    if (!results) return results;
    const bool imported = std::any_of(results->begin(), results->end(),
                                      [](const ImportResult& r) { return r.status == ImportStatus::Imported; });
    if (imported) (void)spawn_pending_summary_job(std::move(locale), app);
    return results;
}

CommandResult<std::vector<SkillRecord>> list_vault_skills(std::optional<std::string> locale, AppState& state) {
    auto listed = locked(state, [&](Connection& db) {
        return services::database::list_skills_with_stored_summaries(db, locale);
    });
    if (!listed) return std::unexpected(std::move(listed.error()));
    // The summaries and the files are read after the lock is let go, side by side.
    return vault::completed_listing(std::move(*listed), state.vault_dir);
}

CommandResult<SkillDetail> get_skill_detail(std::string skill_id, std::optional<std::string> locale,
                                            AppState& state) {
    return locked(state,
                  [&](Connection& db) { return vault::skill_detail_for_id(db, state.vault_dir, skill_id, locale); });
}

CommandResult<void> open_skill_folder(std::string skill_id, AppState& state) {
    return locked(state, [&](Connection& db) -> CommandResult<void> {
        auto skill = services::database::require_skill(db, skill_id);
        if (!skill) return std::unexpected(skill.error().display());
        return open_folder(vault::skill_folder(state.vault_dir, *skill));
    });
}

}  // namespace dornavelt::commands
