/*
 * Starts the background summary job and reports its progress through one status record behind its
 * own lock. Commands and the job share that record, and each change the job reports is also
 * emitted as an event.
 */
#include "commands/summary_job.hpp"

#include "services/skill_map/runs.hpp"
#include "services/skill_map/summary_job.hpp"

namespace dornavelt::commands {

CommandResult<SkillSummaryJobStatus> spawn_pending_summary_job(std::optional<std::string> locale,
                                                               framework::AppHandle& app) {
    AppState* state = app.try_state<AppState>();
    if (!state) return std::unexpected(std::string(kAppStateUnavailable));
    SkillSummaryJobStatus started;
    {
        auto status = state->summary_job.lock();
        if (!status) return std::unexpected(std::string(kSummaryJobLockPoisoned));
        // Without the service nothing starts: the status stays as it is, idle, and nothing is counted as failed.
        if ((*status)->running || !services::skill_map::summary_service_configured()) return **status;
        // Set under the same lock as the check above, so two calls at once cannot both start a
        // job: the second sees `running` and gets the current status back.
        started.running = true;
        **status = started;
    }
    (void)app.emit(kSummaryJobEvent, started);
    // The task runs on after this function returns, so it owns its locale and stop token, while
    // `state` and `app` are only referred to and must outlive it.
    app.spawn([state, &app, stop = app.stop_token(), locale = std::move(locale)] {
        services::skill_map::run_summary_job(
            {state->db, state->db_file, state->summary_job, state->http_client, state->vault_dir,
             [&app](const SkillSummaryJobStatus& status) { (void)app.emit(kSummaryJobEvent, status); }, stop},
            locale);
    });
    // The local copy is returned because the job may already have changed the shared status.
    return started;
}

CommandResult<SkillSummaryJobStatus> get_skill_summary_job_status(AppState& state) {
    auto status = state.summary_job.lock();
    if (!status) return std::unexpected(std::string(kSummaryJobLockPoisoned));
    return **status;
}

CommandResult<SkillHumanSummary> refresh_skill_summary(const std::string& skill_id, std::optional<std::string> locale,
                                                       AppState& state) {
    return services::skill_map::refresh_summary({state.db, state.http_client, state.vault_dir}, skill_id,
                                                std::move(locale));
}

}  // namespace dornavelt::commands
