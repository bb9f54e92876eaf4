#pragma once

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/placement_proofs.hpp"

namespace dornavelt::services::deployments {

// Writes the run's `deployments` row and one `deployment_items` row per item, and the proofs of what the run placed
// and released, in one transaction. Items of skills that are no longer in the library are left out (their rows could
// not reference the skill), so that a run whose files have already moved is still recorded. The caller holds the
// database lock.
Result<void> record_deployment(database::Connection& connection, const DeploymentResult& result,
                               const ProofChanges& proofs = {});

}  // namespace dornavelt::services::deployments
