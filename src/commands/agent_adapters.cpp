/*
 * Each command settles on a starting folder and passes it to the agent_adapters service. The
 * catalogue and the global targets start from the home folder, the project targets from the
 * caller's normalised path. If that folder cannot be settled, the call fails with the error's text
 * and the service is not asked.
 */
#include "commands/agent_adapters.hpp"

#include "services/agent_adapters/agent_adapters.hpp"
#include "services/path_utils/path_utils.hpp"
#include "commands/home_folder.hpp"

namespace dornavelt::commands {

CommandResult<std::vector<AgentAdapterInfo>> list_agent_adapters() {
    const auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    return services::agent_adapters::list_agent_adapters(*home);
}

CommandResult<std::vector<TargetSuggestion>> suggest_global_targets() {
    const auto home = home_folder();
    if (!home) return std::unexpected(home.error());
    return command_result(services::agent_adapters::global_target_suggestions(*home));
}

CommandResult<std::vector<TargetSuggestion>> suggest_project_targets(const std::string& project_root) {
    auto root = services::path_utils::normalize_native_path(project_root);
    if (!root) return std::unexpected(root.error().display());
    return command_result(services::agent_adapters::suggest_project_targets(*root));
}

}  // namespace dornavelt::commands
