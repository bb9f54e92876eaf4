#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// The last runs, newest first, each with its items in slug order. No limit lists 20; any other is clamped to 1..100.
// Stored enumeration texts that are not known read as custom, skill, success and copied.
Result<std::vector<DeploymentHistoryRecord>> list_deployment_history(database::Connection& connection,
                                                                     std::optional<int64_t> limit);
// The same runs without their items, for what needs only the runs themselves.
Result<std::vector<DeploymentHistoryRecord>> list_deployment_runs(database::Connection& connection,
                                                                  std::optional<int64_t> limit);

}  // namespace dornavelt::services::deployments
