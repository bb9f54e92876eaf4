#pragma once

// Undeploy and clear runs: release owners from a target's manifest and move the folders nobody wants any more into
// the backup tree. The caller holds the database lock for the whole call, file work included. The target folder is
// never created; the manifest is written only where it exists, the history row always.

#include <filesystem>
#include <string_view>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// Takes the skill's own owner off its item (matched by the skill's slug) and releases what is left without owners.
Result<DeploymentResult> undeploy_skill_from_target(database::Connection& connection, std::string_view skill_id,
                                                    const TargetRecord& target, const std::filesystem::path& vault,
                                                    const std::filesystem::path& backups);

// The same by target id; the target is looked up before the skill.
Result<DeploymentResult> undeploy_skill_from_target_by_id(database::Connection& connection, std::string_view skill_id,
                                                          std::string_view target_id, const std::filesystem::path& vault,
                                                          const std::filesystem::path& backups);

// Takes the loadout off every item, whatever its present members. The loadout is looked up before the target.
Result<DeploymentResult> undeploy_loadout_from_target(database::Connection& connection, std::string_view loadout_id,
                                                      std::string_view target_id, const std::filesystem::path& vault,
                                                      const std::filesystem::path& backups);

// Releases every item of the agent's primary target, whoever wants it; the agent's other targets stay as they are.
Result<DeploymentResult> clear_agent_deployment(database::Connection& connection, AgentId agent,
                                                const std::filesystem::path& home, const std::filesystem::path& vault,
                                                const std::filesystem::path& backups);

// Syncs the loadout to the agent's primary target (for the tray menu).
Result<DeploymentResult> sync_loadout_to_agent(database::Connection& connection, std::string_view loadout_id,
                                               AgentId agent, const std::filesystem::path& home,
                                               const std::filesystem::path& vault, const std::filesystem::path& backups);

}  // namespace dornavelt::services::deployments
