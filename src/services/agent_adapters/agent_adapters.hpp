#pragma once

// The agents that skills can be deployed to, where each reads skills, and the targets suggested from that.

#include <filesystem>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"

namespace dornavelt::services::agent_adapters {

// The twelve agents in AgentId order, with global folders under `home`. Reads nothing from disk.
std::vector<AgentAdapterInfo> list_agent_adapters(const std::filesystem::path& home);

// One global target per agent that has a global folder (eleven), with the folder's status.
Result<std::vector<TargetSuggestion>> global_target_suggestions(const std::filesystem::path& home);

// The ten kinds of skill folder inside a project, with their status.
Result<std::vector<TargetSuggestion>> suggest_project_targets(const std::filesystem::path& project_root);

// The suggestion with its path normalised and `exists` / `is_dir` read from the file system.
Result<TargetSuggestion> with_path_status(TargetSuggestion suggestion);

}  // namespace dornavelt::services::agent_adapters
