#include "commands/skill_map.hpp"

#include <utility>
#include <vector>

#include "commands/db_lock.hpp"
#include "commands/loadout_change.hpp"
#include "models/skill_map_locale.hpp"
#include "services/database/analyses.hpp"
#include "services/vault/skill_md.hpp"
#include "services/loadouts/organization.hpp"
#include "services/skill_map/analysis.hpp"
#include "services/skill_map/loadout_generation.hpp"

namespace dornavelt::commands {

namespace db = services::database;
namespace sm = services::skill_map;
using services::database::Connection;

CommandResult<SkillAnalysis> analyze_skill_map(std::optional<std::string> locale, AppState& state) {
    auto inputs = locked(state, [&](Connection& conn) { return sm::read_analysis_inputs(conn, locale); });
    if (!inputs) return std::unexpected(inputs.error());
    auto answer = command_result(sm::analyze_skill_map(state.http_client, SkillMapLocale::from_desktop_locale(locale),
                                                       inputs->skills, inputs->newest));
    if (!answer || !sm::is_kept_analysis(*answer)) return answer;
    // Filed under the answer's own locale; returned exactly as the service gave it.
    auto stored = locked(state, [&](Connection& conn) { return db::save_skill_analysis_snapshot(conn, *answer); });
    if (!stored) return std::unexpected(stored.error());
    return answer;
}

CommandResult<std::optional<SkillAnalysis>> get_skill_analysis(std::optional<std::string> locale, AppState& state) {
    return locked(state, [&](Connection& conn) { return db::latest_skill_analysis_snapshot(conn, locale); });
}

CommandResult<GeneratedLoadoutsResult> generate_loadouts(std::optional<std::string> locale, AppState& state,
                                                         framework::AppHandle& app) {
    const SkillMapLocale service_locale = SkillMapLocale::from_desktop_locale(locale);
    auto inputs =
        locked(state, [&](Connection& conn) { return sm::read_generation_inputs(conn, locale, service_locale); });
    if (!inputs) return std::unexpected(inputs.error());
    const sm::LoadoutOrganizationDelta& delta = inputs->delta;
    if (delta.nothing_changed) return sm::nothing_changed_result(delta, service_locale);
    if (sm::nothing_to_organize(delta)) {
        auto saved = locked(state, [&](Connection& conn) {
            return services::loadouts::save_loadout_organization_state(conn, service_locale.text(), inputs->skills);
        });
        if (!saved) return std::unexpected(saved.error());
        return sm::acknowledged_result(delta, service_locale);
    }

    auto plan = command_result(sm::generate_loadouts(state.http_client, service_locale, inputs->skills,
                                                     sm::existing_loadout_payloads(inputs->loadouts), delta));
    if (!plan) return std::unexpected(plan.error());
    // Applied to the database as it is now, holding the lock only for the writes; the skill records are those of the
    // read phase.
    const sm::PreparedCreates prepared = sm::prepare_creates(*plan);
    auto applied = locked(state, [&](Connection& conn) {
        return sm::apply_loadout_plan(conn, *plan, prepared, service_locale, inputs->skills);
    });
    if (!applied) return std::unexpected(applied.error());
    if (!applied->created.empty() || !applied->updated.empty()) notify_loadouts_changed(app);
    for (auto* details : {&applied->created, &applied->updated}) {
        for (LoadoutDetail& detail : *details) services::vault::add_skill_md_parts(detail, state.vault_dir);
    }
    return sm::applied_plan_result(*plan, delta, std::move(*applied));
}

}  // namespace dornavelt::commands
