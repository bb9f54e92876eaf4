#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/skills.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest_cache.hpp"
#include "util/json_writer.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::deployments {

// What the listing read in one target: its manifest's digest, and per library skill the item that names it and
// whether something stands at its place.
struct TargetReading {
    TargetRecord target;
    std::shared_ptr<const ManifestDigest> manifest;
    std::vector<std::optional<size_t>> skill_items;
    std::vector<bool> occupied;
};

// One state per saved target outside the Vault and per library skill, target by target in the targets' order, skills
// in the library's order. The status comes from the target's manifest and from what stands at the skill's place; a
// manifest that cannot be read counts as empty. Changes nothing but what `manifests` keeps: the full listing keeps the
// manifests of the targets it lists and forgets any other. The targets are read side by side on `helpers`. Each state
// is made only as it is written, so the listing holds each target's manifest once, not once per state.
struct DeploymentStateListing {
    std::vector<database::SkillKeys> skills;
    std::vector<TargetReading> targets;

    size_t size() const { return skills.size() * targets.size(); }
};
Result<DeploymentStateListing> list_deployment_states(database::Connection& connection,
                                                      const std::filesystem::path& vault, ManifestCache& manifests,
                                                      ParallelHelpers& helpers);
// The states' JSON form: the array of DeploymentState records.
void write_value(JsonWriter& w, const DeploymentStateListing& listing);

// The statuses alone of that listing for the targets named, failing wherever the full listing fails: every skill's id
// once, in no set order, and for each target listed, in the targets' order, its id and one status per skill.
struct TargetStatuses {
    std::string target_id;
    std::vector<DeploymentStateStatus> statuses;
};
struct DeploymentStatuses {
    std::vector<std::string> skill_ids;
    std::vector<TargetStatuses> targets;
};
Result<DeploymentStatuses> list_deployment_statuses_of(database::Connection& connection,
                                                       const std::filesystem::path& vault, ManifestCache& manifests,
                                                       const std::vector<std::string>& target_ids,
                                                       ParallelHelpers& helpers);

}  // namespace dornavelt::services::deployments
