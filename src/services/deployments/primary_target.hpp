#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// The target that by-agent deploys, undeploys, clears and the tray act on: the agent's first saved global target,
// else its first saved target, else its global suggestion for `home`, stored now as a new target (the row stays even
// when the caller fails later). The custom agent has no global folder and is refused.
Result<TargetRecord> primary_target_for_agent(database::Connection& connection, AgentId agent,
                                              const std::filesystem::path& home);

}  // namespace dornavelt::services::deployments
