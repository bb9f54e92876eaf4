#pragma once

// Commands that deploy, sync, undeploy and clear, and that report the history and the deployment states. Each holds
// the database lock for its whole run, file work included. A command that names an agent acts on the agent's primary
// target and looks up the home folder before it takes the lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "models/deployment.hpp"
#include "services/deployments/states.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

CommandResult<DeploymentResult> deploy_skill_to_target(const std::string& skill_id, const std::string& target_id,
                                                       AppState& state);
CommandResult<DeploymentResult> sync_loadout_to_target(const std::string& loadout_id, const std::string& target_id,
                                                       AppState& state);
CommandResult<DeploymentResult> deploy_skill_to_agent(const std::string& skill_id, AgentId agent, AppState& state);
CommandResult<DeploymentResult> sync_loadout_to_agent(const std::string& loadout_id, AgentId agent, AppState& state);

CommandResult<DeploymentResult> undeploy_skill_from_agent(const std::string& skill_id, AgentId agent, AppState& state);
CommandResult<DeploymentResult> undeploy_skill_from_target(const std::string& skill_id, const std::string& target_id,
                                                           AppState& state);
CommandResult<DeploymentResult> undeploy_loadout_from_agent(const std::string& loadout_id, AgentId agent,
                                                            AppState& state);
CommandResult<DeploymentResult> undeploy_loadout_from_target(const std::string& loadout_id,
                                                             const std::string& target_id, AppState& state);
CommandResult<DeploymentResult> clear_agent_deployment(AgentId agent, AppState& state);

CommandResult<std::vector<DeploymentHistoryRecord>> list_deployment_history(std::optional<int64_t> limit,
                                                                            AppState& state);
CommandResult<services::deployments::DeploymentStateListing> list_deployment_states(AppState& state);

}  // namespace dornavelt::commands
