#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "models/summary.hpp"
#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"
#include "util/poison_mutex.hpp"

namespace dornavelt::services::skill_map {

// What the summary job works with. The connection and the status are used only under their mutexes, never together;
// the library is listed through a connection of the job's own to the same database file.
struct SummaryJobContext {
    PoisonMutex<database::Connection>& db;
    const std::filesystem::path& database;
    PoisonMutex<SkillSummaryJobStatus>& status;
    const http::HttpClient& client;
    const std::filesystem::path& vault;
    // Sends a status; called with the status mutex held, so that statuses leave in the order of the changes.
    std::function<void(const SkillSummaryJobStatus&)> publish;
    // Once asked to stop, the job takes up no further skill.
    std::stop_token stop;
};

// Whether the job can ask for summaries at all: an analysis address and a signing key are set. Without them every
// skill would only count as failed.
bool summary_service_configured();

// Works through every skill without a summary for the locale one at a time, listing them again until none is left
// that this run has not taken up, and publishes the status after every step; a skill that fails counts in `failed`.
// Ends with the status no longer running, once none is left or the context's stop is asked for. The database lock is
// held only to store.
void run_summary_job(const SummaryJobContext& context, const std::optional<std::string>& locale);

}  // namespace dornavelt::services::skill_map
