#pragma once

// Deploy and sync runs: place library skills into a target folder by symlink or copy, keep the target's manifest and
// record the run. The caller holds the database lock for the whole call, file work included.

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

}  // namespace dornavelt::services::deployments
