#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/run/finish.hpp"
#include "services/deployments/run/record.hpp"
#include "services/deployments/run/values.hpp"

namespace dornavelt::services::deployments {

// Plans a run's steps in the order they will be taken, giving out the names each will use: the backup name of what
// stands at a slug's place when planned (none where an earlier release frees it), and a copy's staging name.
class RunPlanner {
public:
    RunPlanner(const TargetRecord& target, const std::filesystem::path& backups, const RunValues& run,
               const RunSubject& subject, const ManifestOwner& owner);

    // The item leaves the manifest; with `proven` (what stands at its place is the placement its proof names) its
    // folder leaves the target for the backup tree, else what stands there is not the program's and stays.
    void release(const ManifestItem& item, bool proven);
    // The skill's folder `source` is placed at its slug by `action` (symlinked or copied).
    void place(const SkillRecord& skill, const std::filesystem::path& source, DeploymentItemAction action);

    RunPlan take() { return std::move(plan_); }

private:
    std::string backup_for(const std::string& slug);

    const TargetRecord& target_;
    FolderProbe probe_;
    std::filesystem::path stamp_folder_;
    std::set<std::string> taken_;  // backup names given out
    std::set<std::string> freed_;  // slugs whose place a release empties
    RunPlan plan_;
};

// Carries out a planned run on the target: the plan is recorded, each step taken in order, then the run finished
// (finish_run) with `manifest`, already as the run leaves it and sorted by slug, and its record removed. The history
// row brings the proofs of the run's placements and drops those of `proofs` (as the run read them) whose items left
// the manifest. A plan without steps records nothing. When a step fails, what the run did until then is settled as
// after a kill (settle_run) and the step's error is returned.
Result<DeploymentResult> carry_out_run(database::Connection& db, const TargetRecord& target,
                                       const std::filesystem::path& backups, DeploymentManifest& manifest,
                                       const RunValues& run, const RunSubject& subject, RunPlan plan,
                                       const TargetProofs& proofs);

}  // namespace dornavelt::services::deployments
