#include "commands/vault_commands.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>

#include "commands/db_lock.hpp"
#include "commands/summary_job.hpp"
#include "services/database/skills.hpp"
#include "services/vault/import_plan.hpp"
#include "services/vault/placement.hpp"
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
    // The copy is made without the lock; only placing it and storing its row take it.
    auto staged = command_result(vault::stage_skill(native_path(candidate_path), state.vault_dir, std::nullopt));
    if (!staged) return std::unexpected(std::move(staged.error()));
    auto record = locked(state, [&](Connection& db) {
        return vault::place_and_store(db, state.vault_dir, std::move(*staged));
    });
    if (!record) return record;
    (void)spawn_pending_summary_job(std::move(locale), app);
    return record;
}

CommandResult<std::vector<ImportResult>> batch_import_skills(std::vector<ImportPlan> plans,
                                                             std::optional<std::string> locale, AppState& state,
                                                             framework::AppHandle& app) {
    // Reading and copying the folders, the bulk of the work, runs on several threads without the lock; meanwhile the
    // plans in order whose folders are read are carried out together under one hold of the lock, so a group's rows
    // take one commit. A plan not read yet ends the group: the lock is never held while copies are made.
    vault::BatchStaging staging(state.vault_dir);  // outlives the copies staged in it
    std::vector<vault::PreparedPlan> prepared(plans.size());
    const auto ready = std::make_unique<std::atomic<bool>[]>(plans.size());
    std::vector<ImportResult> results;
    results.reserve(plans.size());
    vault::EndedPlacements ended;
    CommandResult<void> lock_taken;
    const auto prepare = [&](size_t i) { prepared[i] = vault::prepare_plan(plans[i], state.vault_dir, staging); };
    run_alongside(
        plans.size(),
        [&](size_t i) {
            prepare(i);
            ready[i].store(true, std::memory_order_release);
        },
        [&](const WaitForWork& wait_for) {
            // Plans before this one go one at a time, prepared again, after a group left them.
            size_t alone_until = 0;
            for (size_t i = 0; i < plans.size() && lock_taken;) {
                wait_for(i);
                size_t end = i + 1;
                if (end > alone_until) {
                    while (end < plans.size() && ready[end].load(std::memory_order_acquire)) ++end;
                }
                auto answered = locked(state, [&](Connection& db) -> Result<size_t> {
                    return vault::import_plan_group(db, state.vault_dir, std::span(plans).subspan(i, end - i),
                                                    std::span(prepared).subspan(i, end - i), ended, results);
                });
                if (!answered) {
                    lock_taken = std::unexpected(std::move(answered.error()));
                    break;
                }
                for (size_t j = i + *answered; j < end; ++j) prepare(j);
                if (i + *answered < end) alone_until = end;
                i += *answered;
            }
        });
    if (!lock_taken) return std::unexpected(std::move(lock_taken.error()));
    auto forgotten = locked(state, [&](Connection& db) -> Result<void> {
        ended.forget(db);
        return {};
    });
    if (!forgotten) report_failure("left the records of completed Vault placements to the next start", forgotten.error());
    const bool imported = std::any_of(results.begin(), results.end(),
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
