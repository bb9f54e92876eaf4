/*
 * Picks the one target that stands for an agent, trying its saved targets before the built-in
 * suggestions and creating a row only when nothing is saved.
 */
#include "services/deployments/primary_target.hpp"

#include <algorithm>
#include <string>

#include "services/agent_adapters/agent_adapters.hpp"
#include "services/targets/targets.hpp"

namespace dornavelt::services::deployments {

Result<TargetRecord> primary_target_for_agent(database::Connection& connection, AgentId agent,
                                              const std::filesystem::path& home) {
    if (agent == AgentId::Custom) {
        return fail(AppError::invalid_input("Custom agent deployment requires a saved target"));
    }
    auto saved = targets::list_targets_by_agent(connection, agent);
    if (!saved) return fail(saved.error());
    // The first global target in the order the list comes in wins when there are several.
    const auto global = std::find_if(saved->begin(), saved->end(),
                                     [](const TargetRecord& t) { return t.scope == TargetScope::Global; });
    if (global != saved->end()) return std::move(*global);
    // Reached only when none of the saved targets is global.
    if (!saved->empty()) return std::move(saved->front());

    auto suggestions = agent_adapters::global_target_suggestions(home);
    if (!suggestions) return fail(suggestions.error());
    const auto suggestion = std::find_if(suggestions->begin(), suggestions->end(),
                                         [&](const TargetSuggestion& s) { return s.agent_id == agent; });
    // A suggestion may be missing for an agent; nothing has been written at this point.
    if (suggestion == suggestions->end()) {
        return fail(AppError::invalid_input("No default global target for agent: " + std::string(wire_text(agent))));
    }
    // The new row is stored as Global under the same agent, so a later call finds it among the
    // saved targets instead of creating another.
    return targets::create_target(connection, CreateTargetRequest{agent, suggestion->name, TargetScope::Global,
                                                                  suggestion->path, std::nullopt,
                                                                  suggestion->deploy_strategy});
}

}  // namespace dornavelt::services::deployments
