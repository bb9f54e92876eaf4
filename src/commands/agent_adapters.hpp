#pragma once

#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "models/deployment.hpp"

namespace dornavelt::commands {

// The agent catalogue for the user's home folder.
CommandResult<std::vector<AgentAdapterInfo>> list_agent_adapters();
// One global target per agent that has a global folder under the user's home folder.
CommandResult<std::vector<TargetSuggestion>> suggest_global_targets();
// The ten project skill folders under the normalised project root.
CommandResult<std::vector<TargetSuggestion>> suggest_project_targets(const std::string& project_root);

}  // namespace dornavelt::commands
