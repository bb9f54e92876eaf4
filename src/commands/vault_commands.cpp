/*
 * Carries out the Vault commands: importing skills, listing them, reading one in detail and
 * opening its folder. File work stays outside the database lock where a command can split it off;
 * opening a folder does its lookup and the opening under one lock. Both imports end by starting
 * the summary job for the given locale, so new skills get their summaries in the background.
 */
#include "commands/vault_commands.hpp"

#include <algorithm>

#include "commands/db_lock.hpp"
#include "commands/summary_job.hpp"
#include "services/database/skills.hpp"
#include "services/vault/batch_import.hpp"
#include "services/vault/placement.hpp"
#include "services/vault/skill_detail.hpp"
#include "services/vault/skill_md.hpp"
#include "util/folder_opener.hpp"
#include "util/paths.hpp"

namespace dornavelt::commands {
namespace vault = services::vault;
using services::database::Connection;

CommandResult<SkillRecord> import_skill(const std::string& candidate_path, std::optional<std::string> locale,
                                        AppState& state, framework::AppHandle& app) {
    // The copy is made without the lock; only placing it and storing its row take it.
    auto staged = command_result(vault::stage_skill(native_path(candidate_path), state.vault_dir, std::nullopt));
    // A failed copy returns before the lock is asked for, so the database is untouched.
    if (!staged) return std::unexpected(std::move(staged.error()));
    auto record = locked(state, [&](Connection& db) {
        return vault::place_and_store(db, state.vault_dir, std::move(*staged));
    });
    if (!record) return record;
    (void)spawn_pending_summary_job(std::move(locale), app);
    // The job's status or failure was dropped above: the skill is stored by now, so the import
    // succeeds whether or not the job could start.
    return record;
}

CommandResult<std::vector<ImportResult>> batch_import_skills(std::vector<ImportPlan> plans,
                                                             std::optional<std::string> locale, AppState& state,
                                                             framework::AppHandle& app) {
    // Receives the database itself rather than a locked connection, so the locking during the
    // batch is up to import_plans.
    auto results = vault::import_plans(state.db, state.vault_dir, plans, state.helpers);
    if (!results) return results;
    // One imported plan among several is enough to start the job, and it starts once for the
    // batch. An empty plan list gives false and starts nothing.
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
    return vault::completed_listing(std::move(*listed), state.vault_dir, state.skill_md, state.helpers);
}

CommandResult<SkillDetail> get_skill_detail(const std::string& skill_id, const std::optional<std::string>& locale,
                                            AppState& state) {
    return vault::read_skill_detail(state.db, state.vault_dir, skill_id, locale);
}

CommandResult<void> open_skill_folder(std::string skill_id, AppState& state) {
    return locked(state, [&](Connection& db) -> CommandResult<void> {
        auto skill = services::database::require_skill(db, skill_id);
        // Without a record there is no folder to derive, so the lookup's text is returned.
        if (!skill) return std::unexpected(skill.error().display());
        return open_folder(vault::skill_folder(state.vault_dir, *skill));
    });
}

}  // namespace dornavelt::commands
