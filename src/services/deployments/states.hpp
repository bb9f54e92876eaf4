#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// One state per saved target outside the Vault and per library skill, target by target in the targets' order, skills
// in the library's order. The status comes from the target's manifest and from what stands at the skill's place; a
// manifest that cannot be read counts as empty. Changes nothing.
Result<std::vector<DeploymentState>> list_deployment_states(database::Connection& connection,
                                                            const std::filesystem::path& vault);
// The same listing with only the states of the targets named (in the same order), failing wherever the full listing
// fails.
Result<std::vector<DeploymentState>> list_deployment_states_of(database::Connection& connection,
                                                               const std::filesystem::path& vault,
                                                               const std::vector<std::string>& target_ids);

}  // namespace dornavelt::services::deployments
