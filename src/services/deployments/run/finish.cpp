/*
 * Closes a run by writing its outcome to two places: the manifest in the target folder, then the
 * history in the database together with the placement proofs. finish_run keeps that order and
 * stops at the first failure, so a manifest that cannot be saved leaves no success row, while a
 * failed history write leaves the new manifest on disk.
 */
#include "services/deployments/run/finish.hpp"

#include "services/deployments/history_rows.hpp"
#include "services/deployments/probe.hpp"

namespace dornavelt::services::deployments {

Result<void> save_run_manifest(const TargetRecord& target, DeploymentManifest& manifest, const std::string& run_time) {
    manifest.version = kManifestVersion;
    manifest.target_id = target.id;
    manifest.updated_at = run_time;
    // A missing target folder is no failure: the manifest is stamped in memory only, and the run
    // can still be recorded.
    if (!path_exists(target.folder)) return {};
    return save_manifest(target.folder, manifest);
}

Result<DeploymentResult> record_run_result(database::Connection& db, const TargetRecord& target,
                                           const RunValues& run, const RunSubject& subject,
                                           std::vector<DeploymentItem> items, DeploymentStatus status,
                                           const ProofChanges& proofs) {
    DeploymentResult result;
    result.id = run.id;
    result.target_id = target.id;
    result.target_name = target.name;
    result.agent_id = target.agent_id;
    result.subject_id = subject.id;
    result.mode = subject.mode;
    result.status = status;
    result.message = subject.message;
    result.items = std::move(items);
    // The same run time that finish_run stamps on the manifest, so the two agree.
    result.created_at = run.time;
    // The result reaches the caller only once it has been recorded.
    if (auto recorded = record_deployment(db, result, proofs); !recorded) return fail(recorded.error());
    return result;
}

Result<DeploymentResult> finish_run(database::Connection& db, const TargetRecord& target,
                                    DeploymentManifest& manifest, const RunValues& run, const RunSubject& subject,
                                    std::vector<DeploymentItem> items, const ProofChanges& proofs) {
    if (auto saved = save_run_manifest(target, manifest, run.time); !saved) return fail(saved.error());
    return record_run_result(db, target, run, subject, std::move(items), DeploymentStatus::Success, proofs);
}

}  // namespace dornavelt::services::deployments
