/*
 * Passes the skill map commands on to their services. Analysing and organising receive the
 * database handle and take the lock themselves, because they also go to the network; reading the
 * kept snapshot is a plain lookup under one lock.
 */
#include "commands/skill_map.hpp"

#include <utility>

#include "commands/db_lock.hpp"
#include "commands/loadout_change.hpp"
#include "services/database/analyses.hpp"
#include "services/skill_map/runs.hpp"

namespace dornavelt::commands {

namespace db = services::database;
namespace sm = services::skill_map;
using services::database::Connection;

CommandResult<SkillAnalysis> analyze_skill_map(std::optional<std::string> locale, AppState& state) {
    return sm::analyze_and_keep({state.db, state.http_client, state.vault_dir}, std::move(locale));
}

CommandResult<std::optional<SkillAnalysis>> get_skill_analysis(std::optional<std::string> locale, AppState& state) {
    return locked(state, [&](Connection& conn) { return db::latest_skill_analysis_snapshot(conn, locale); });
}

CommandResult<GeneratedLoadoutsResult> generate_loadouts(std::optional<std::string> locale, AppState& state,
                                                         framework::AppHandle& app) {
    auto result = sm::organize_loadouts({state.db, state.http_client, state.vault_dir}, state.skill_md,
                                        state.helpers, std::move(locale));
    // Listeners are told only when a loadout was created or updated; a failed run, or one that
    // changed neither, sends no notification.
    if (result && (!result->created.empty() || !result->updated.empty())) notify_loadouts_changed(app);
    return result;
}

}  // namespace dornavelt::commands
