#include "commands/summary_job.hpp"

#include "commands/db_lock.hpp"
#include "services/database/summaries.hpp"
#include "services/skill_map/summarize.hpp"
#include "services/skill_map/summary_job.hpp"
#include "services/vault/skill_detail.hpp"

namespace dornavelt::commands {

CommandResult<SkillSummaryJobStatus> spawn_pending_summary_job(std::optional<std::string> locale,
                                                               framework::AppHandle& app) {
    AppState* state = app.try_state<AppState>();
    if (!state) return std::unexpected(std::string(kAppStateUnavailable));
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
    app.spawn_thread([state, &app, locale = std::move(locale)] {
        services::skill_map::run_summary_job(
            {state->db, state->db_file, state->summary_job, state->http_client, state->vault_dir,
             [&app](const SkillSummaryJobStatus& status) { (void)app.emit(kSummaryJobEvent, status); }},
            locale);
    });
    return started;
}

CommandResult<SkillSummaryJobStatus> get_skill_summary_job_status(AppState& state) {
    auto status = state.summary_job.lock();
    if (!status) return std::unexpected(std::string(kSummaryJobLockPoisoned));
    return **status;
}

CommandResult<SkillHumanSummary> refresh_skill_summary(std::string skill_id, std::optional<std::string> locale,
                                                       AppState& state) {
    using services::database::Connection;
    auto detail = locked(state, [&](Connection& db) {
        return services::vault::skill_detail_for_id(db, state.vault_dir, skill_id, locale);
    });
    if (!detail) return std::unexpected(std::move(detail.error()));
    auto summary = command_result(
        services::skill_map::summarize_skill(state.http_client, detail->skill, detail->skill_md, locale));
    if (!summary) return summary;
    auto saved = locked(state, [&](Connection& db) {
        return services::database::save_skill_summary(db, detail->skill.id, locale, detail->skill.checksum, *summary);
    });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return summary;
}

}  // namespace dornavelt::commands
