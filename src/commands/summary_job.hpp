#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_result.hpp"
#include "framework/app_handle.hpp"
#include "models/summary.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

inline constexpr std::string_view kSummaryJobEvent = "skill-summary-job-progress";
inline constexpr std::string_view kSummaryJobLockPoisoned = "Summary job lock poisoned";

// Starts the background summary job for the locale unless one runs; then the running job's status comes back and
// the locale is dropped. The job runs on the task lane, works through every skill without a summary for the locale
// one at a time, sends its status after every step, and ends between two skills when the application shuts down.
// Without an analysis address or signing key nothing starts and the status comes back unchanged. Also the command
// start_pending_skill_summaries.
CommandResult<SkillSummaryJobStatus> spawn_pending_summary_job(std::optional<std::string> locale,
                                                               framework::AppHandle& app);

CommandResult<SkillSummaryJobStatus> get_skill_summary_job_status(AppState& state);

// Asks the service for one skill's summary now, whatever is stored, and stores it; no job status changes.
CommandResult<SkillHumanSummary> refresh_skill_summary(const std::string& skill_id, std::optional<std::string> locale,
                                                       AppState& state);

}  // namespace dornavelt::commands
