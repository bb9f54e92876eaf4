#include "commands/summary_job.hpp"

#include <set>
#include <vector>

#include "commands/db_lock.hpp"
#include "commands/vault_commands.hpp"
#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "services/skill_map/summarize.hpp"
#include "services/vault/import.hpp"
#include "util/skill_tree.hpp"

namespace dornavelt::commands {

namespace {

// Changes the status and sends it while holding the status mutex, so that events leave in the order of the
// changes. A poisoned mutex skips both; a failed send is ignored.
template <class Change>
void update_status(AppState& state, framework::AppHandle& app, Change&& change) {
    auto status = state.summary_job.lock();
    if (!status) return;
    change(**status);
    (void)app.emit(kSummaryJobEvent, **status);
}

// The skills of the latest listing that have no summary for the locale and were not taken up in this run; none
// when the listing cannot be made.
std::optional<std::vector<SkillRecord>> pending_skills(AppState& state, const std::optional<std::string>& locale,
                                                       const std::set<std::string>& attempted) {
    auto db = state.db.lock();
    if (!db) return std::nullopt;
    auto skills = services::database::list_skills_for_locale(**db, locale);
    if (!skills) return std::nullopt;
    std::vector<SkillRecord> pending;
    for (auto& skill : *skills) {
        if (!skill.summary && !attempted.contains(skill.id)) pending.push_back(std::move(skill));
    }
    return pending;
}

// Reads the SKILL.md, asks the service and stores the answer; false when any step fails. The database lock is held
// only for the store.
bool summarize_one(AppState& state, const SkillRecord& skill, const std::optional<std::string>& locale) {
    auto text = read_skill_text(services::vault::skill_folder(state.vault_dir, skill), "SKILL.md");
    if (!text || !*text) return false;
    auto summary = services::skill_map::summarize_skill(state.http_client, skill, **text, locale);
    if (!summary) return false;
    auto db = state.db.lock();
    if (!db) return false;
    return services::database::save_skill_summary(**db, skill.id, locale, skill.checksum, *summary).has_value();
}

void run_job(AppState& state, framework::AppHandle& app, const std::optional<std::string>& locale) {
    std::set<std::string> attempted;
    for (;;) {
        auto pending = pending_skills(state, locale, attempted);
        if (!pending || pending->empty()) break;
        update_status(state, app, [&](SkillSummaryJobStatus& s) { s.total += pending->size(); });
        for (const auto& skill : *pending) {
            attempted.insert(skill.id);
            update_status(state, app, [&](SkillSummaryJobStatus& s) { s.current_skill_id = skill.id; });
            const bool stored = summarize_one(state, skill, locale);
            update_status(state, app, [&](SkillSummaryJobStatus& s) {
                ++(stored ? s.completed : s.failed);
                s.current_skill_id.reset();
            });
        }
    }
    update_status(state, app, [](SkillSummaryJobStatus& s) {
        s.running = false;
        s.current_skill_id.reset();
    });
}

}  // namespace

CommandResult<SkillSummaryJobStatus> spawn_pending_summary_job(std::optional<std::string> locale,
                                                               framework::AppHandle& app) {
    AppState* state = app.try_state<AppState>();
    if (!state) return std::unexpected(std::string("Application state is not available"));
    SkillSummaryJobStatus started;
    {
        auto status = state->summary_job.lock();
        if (!status) return std::unexpected(std::string(kSummaryJobLockPoisoned));
        if ((*status)->running) return **status;
        started.running = true;
        **status = started;
    }
    (void)app.emit(kSummaryJobEvent, started);
    // Its own thread: the job runs long and must never take a worker that the task commands need.
    app.spawn_thread([state, &app, locale = std::move(locale)] { run_job(*state, app, locale); });
    return started;
}

CommandResult<SkillSummaryJobStatus> get_skill_summary_job_status(AppState& state) {
    auto status = state.summary_job.lock();
    if (!status) return std::unexpected(std::string(kSummaryJobLockPoisoned));
    return **status;
}

CommandResult<SkillHumanSummary> refresh_skill_summary(std::string skill_id, std::optional<std::string> locale,
                                                       AppState& state) {
    SkillDetail detail;
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(std::move(db.error()));
        auto found = command_result(skill_detail_for_id(**db, state.vault_dir, skill_id, locale));
        if (!found) return std::unexpected(std::move(found.error()));
        detail = std::move(*found);
    }
    auto summary = command_result(
        services::skill_map::summarize_skill(state.http_client, detail.skill, detail.skill_md, locale));
    if (!summary) return summary;
    auto db = lock_db(state);
    if (!db) return std::unexpected(std::move(db.error()));
    auto saved = services::database::save_skill_summary(**db, detail.skill.id, locale, detail.skill.checksum, *summary);
    if (!saved) return std::unexpected(saved.error().display());
    return summary;
}

}  // namespace dornavelt::commands
