#pragma once

// A run: one deploy, sync, undeploy or clear on one target. The caller holds the database lock for the whole call,
// file work included. A run takes its steps in this order, each the file of this folder named first:
//
//   1 deploy, undeploy  the calls below look up the skill or loadout, then the target (database rows read only); a
//                       relative target path, or one of the program's own folders, is refused (vault_guard) before
//                       anything else
//   2 settle_target     the backups folder is made (and for deploy and sync the target folder), then what a killed
//                       run or move left on the target is ended: recorded moves to the backups (the move journal),
//                       recorded runs (settle_run), a manifest's temporary file; work that cannot be ended stops the
//                       run with stuck_work's answer, which names it
//   3 values            the run's id, time and backup stamp, taken before the manifest is read
//   4 plan, release     the manifest is read with the target's placement proofs (placement_proofs): an item counts
//                       only where what stands at its place matches its proof, and only such a placement moves; then
//                       every step is planned with the names it will use (a backup name for what stands at a slug's
//                       place, a copy's staging name); nothing changes yet. Undeploy and clear plan their releases in
//                       undeploy's removal run, through the same planner
//   5 record            the plan is written to the database before anything in the target moves (a plan without
//                       steps records nothing and goes on to finish)
//   6 steps             each step in order: what stands at the slug's place moves into the run's stamp folder of the
//                       backups, a copy is staged in the target's work folder (<target>/.dornavelt, target_work) and
//                       its proof recorded before its rename into place, a link is made
//   7 finish            the manifest is saved, then the history row written with the proofs of what the run placed
//                       (and without those of what it released); then the run's record goes
//   8 settle_run        a run that a failure (at once) or a kill (at the next run, in settle_target) cut short is
//                       ended from its record and what stands on disk: manifest, history with the proofs of the
//                       placements found, staging folders left, then the record
//
// Deploy and sync place library skills by symlink or copy and keep the target's manifest; undeploy and clear release
// owners and move the folders nobody wants any more into the backup tree. The manifest, the backups, the states and
// the history are the folder above.

#include <filesystem>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest.hpp"

namespace dornavelt::services::deployments {

// One run over `skills`, in order. Whatever stands where a skill goes is moved into the backup tree first (with the
// copy strategy only once the skill's copy is whole under a staging name in the target, from which it is renamed into
// place); a skill whose item already carries its checksum and whose place is occupied is left alone. With `sync`, the run first lets
// `owner` go of every item whose slug is none of the skills', and an empty list is accepted. Nothing changes on disk
// before the target and backups folders are created; the history row is written only after the manifest.
Result<DeploymentResult> deploy_skills_to_target(database::Connection& connection, const TargetRecord& target,
                                                 const std::vector<SkillRecord>& skills, std::string_view subject_id,
                                                 DeploymentMode mode, const ManifestOwner& owner, bool sync,
                                                 const std::filesystem::path& vault,
                                                 const std::filesystem::path& backups);

// Deploys one skill, as its own owner. The skill is looked up before the target ("Skill not found: {id}", then
// "Target not found: {id}").
Result<DeploymentResult> deploy_skill_to_target(database::Connection& connection, std::string_view skill_id,
                                                std::string_view target_id, const std::filesystem::path& vault,
                                                const std::filesystem::path& backups);

// Makes the target hold the loadout's members, in the loadout's order, and releases what the loadout no longer holds.
// The loadout is looked up before the target.
Result<DeploymentResult> sync_loadout_to_target(database::Connection& connection, std::string_view loadout_id,
                                                std::string_view target_id, const std::filesystem::path& vault,
                                                const std::filesystem::path& backups);

// Undeploy and clear never create the target folder; the manifest is written only where it exists, the history row
// always.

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
