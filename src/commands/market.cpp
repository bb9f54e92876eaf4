/*
 * Runs the online directory commands: each asks the market service over the shared HTTP client
 * first and turns to the database afterwards. Search and detail results come back from the network
 * without local knowledge, so a second step under the lock fills in their local status before they
 * are returned. Installing is handed to the service whole, with the database handle itself rather
 * than a held lock.
 */
#include "commands/market.hpp"

#include "commands/db_lock.hpp"
#include "commands/summary_job.hpp"
#include "services/market/browse.hpp"
#include "services/market/install.hpp"

namespace dornavelt::commands {

namespace market = services::market;
using services::database::Connection;

CommandResult<MarketSearchResponse> search_market_skills(const std::string& query, std::optional<uint64_t> limit,
                                                         AppState& state) {
    auto response = market::search_listings(state.http_client, query, limit);
    if (!response) return response;
    // The items are marked in place inside the response; if this step fails, the fetched items are
    // dropped and only the error is returned.
    auto marked = locked(state, [&](Connection& db) { return market::mark_local_statuses(db, response->items); });
    if (!marked) return std::unexpected(std::move(marked.error()));
    return response;
}

CommandResult<MarketSkillDetail> get_market_skill_detail(const MarketSkill& skill, AppState& state) {
    auto detail = market::fetch_listing_detail(state.http_client, skill);
    if (!detail) return detail;
    auto status = locked(state, [&](Connection& db) { return market::local_status(db, detail->skill); });
    if (!status) return std::unexpected(std::move(status.error()));
    detail->skill.local_status = std::move(*status);
    return detail;
}

CommandResult<MarketInstallResult> install_market_skill(MarketInstallRequest request, AppState& state,
                                                        framework::AppHandle& app) {
    auto result = market::install_market_listing({state.db, state.http_client, state.vault_dir}, request.skill);
    // The outcome of starting the job is ignored, so a finished install is still reported as a
    // success.
    if (result && !result->already_installed) (void)spawn_pending_summary_job(std::move(request.locale), app);
    return result;
}

}  // namespace dornavelt::commands
