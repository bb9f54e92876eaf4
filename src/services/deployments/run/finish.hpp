#pragma once

#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/run/values.hpp"

namespace dornavelt::services::deployments {

// What a run is about, as its history row tells it.
struct RunSubject {
    std::string id;
    DeploymentMode mode = DeploymentMode::Skill;
    std::string message;
};

// Stamps the manifest with the run (version, target id, the run's time) and saves it where the target folder exists.
Result<void> save_run_manifest(const TargetRecord& target, DeploymentManifest& manifest, const std::string& run_time);

// The run's result, recorded in the history with the changes to the target's placement proofs.
Result<DeploymentResult> record_run_result(database::Connection& db, const TargetRecord& target,
                                           const RunValues& run, const RunSubject& subject,
                                           std::vector<DeploymentItem> items, DeploymentStatus status,
                                           const ProofChanges& proofs);

// Ends every run: save_run_manifest, then record_run_result.
Result<DeploymentResult> finish_run(database::Connection& db, const TargetRecord& target,
                                    DeploymentManifest& manifest, const RunValues& run, const RunSubject& subject,
                                    std::vector<DeploymentItem> items, const ProofChanges& proofs);

}  // namespace dornavelt::services::deployments
