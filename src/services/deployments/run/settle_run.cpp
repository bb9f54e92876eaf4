#include "services/deployments/run/settle_run.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "services/deployments/backup.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/run/finish.hpp"
#include "services/deployments/run/release.hpp"
#include "services/deployments/run/target_work.hpp"
#include "util/enum_text.hpp"
#include "util/file_identity.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

Result<bool> run_in_history(database::Connection& db, std::string_view run_id) {
    auto row = database::query_optional(
        db, "SELECT 1 FROM deployments WHERE id = ?1", [](const database::Statement&) -> Result<bool> { return true; },
        run_id);
    if (!row) return fail(row.error());
    return row->has_value();
}

// The proof of the run's placement at `place`, when it stands there: its link, known by its text, or the very folder
// its copy step staged. Nothing there (or no folder on the way) is no placement; a look that is refused tells
// nothing, and is the error.
Result<std::optional<PlacementProof>> placement_at(const fs::path& place, const RunStep& step,
                                                   DeploymentItemAction action) {
    const auto refused_or_none = [](const AppError& error) -> Result<std::optional<PlacementProof>> {
        if (look_failure(error) == LookFailure::Refused) return fail(error);
        return std::nullopt;
    };
    auto look = look_at_entry(place);
    if (!look) return refused_or_none(look.error());
    if (action == DeploymentItemAction::Copied) {
        if (!step.staged || !look->is_dir() || look->identity != *step.staged) return std::nullopt;
        return PlacementProof::of_copy(look->identity);
    }
    if (!look->is_link()) return std::nullopt;
    auto text = link_text(place);
    if (!text) return refused_or_none(text.error());
    if (*text != step.source_folder.native()) return std::nullopt;
    return PlacementProof::of_link(std::move(*text), look->identity);
}

void add_placement(DeploymentManifest& manifest, const RunStep& step, const RunPlan& plan, const ManifestOwner& owner) {
    auto item = std::find_if(manifest.items.begin(), manifest.items.end(), [&](const ManifestItem& one) {
        return one.skill_id == step.skill_id || one.slug == step.slug;
    });
    if (item == manifest.items.end()) {
        manifest.items.push_back({step.skill_id, step.slug, step.checksum, step.source_path, step.target_path,
                                  plan.time, {owner}});
    } else {
        *item = {step.skill_id, step.slug, step.checksum, step.source_path, step.target_path, plan.time,
                 std::move(item->owners)};
        if (std::find(item->owners.begin(), item->owners.end(), owner) == item->owners.end()) {
            item->owners.push_back(owner);
        }
    }
}

// What the run's steps did, applied to the manifest; the run's items for the history. On a target folder that is no
// longer the run's, only the backups it took count: nothing there is the run's, and its work folder is not looked at.
class StepReader {
public:
    StepReader(const TargetRecord& target, fs::path stamp, std::optional<fs::path> work, bool same_target)
        : target_(target), stamp_(std::move(stamp)), work_(std::move(work)), same_target_(same_target) {}

    // `proofs` gains what the step placed or released.
    Result<void> read(const RunStep& step, const RunPlan& plan, const ManifestOwner& owner,
                      DeploymentManifest& manifest, std::vector<DeploymentItem>& items, ProofChanges& proofs) {
        const fs::path place = target_.folder / step.slug;
        std::optional<std::string> backup;
        if (!step.backup.empty()) {
            auto taken = entry_stands(stamp_ / step.backup);
            if (!taken) return fail(taken.error());
            if (*taken) backup = path_to_text(stamp_ / step.backup);
        }
        const auto item = [&](DeploymentItemAction action) {
            items.push_back({step.skill_id, step.slug, step.source_path, step.target_path, step.checksum, action, backup});
        };
        if (step.action == "removed") {
            if (!backup) {
                // A release with nothing to move happened once its place is empty.
                if (!same_target_ || !step.backup.empty()) return {};
                auto occupied = entry_stands(place);
                if (!occupied) return fail(occupied.error());
                if (*occupied) return {};
            }
            std::erase_if(manifest.items, [&](const ManifestItem& one) { return one.slug == step.slug; });
            proofs.dropped.push_back(step.slug);
            item(DeploymentItemAction::Removed);
            return {};
        }
        const auto action = enum_from_text<DeploymentItemAction>(step.action);
        std::optional<PlacementProof> placed;
        if (same_target_) {
            if (*action == DeploymentItemAction::Copied) {
                if (auto removed = remove_staging(step.staging); !removed) return removed;
            }
            // Only the run's link, or the very folder the step staged renamed into place, is the run's.
            auto found = placement_at(place, step, *action);
            if (!found) return fail(found.error());
            placed = std::move(*found);
        }
        if (placed) {
            add_placement(manifest, step, plan, owner);
            proofs.placed.emplace_back(step.slug, std::move(*placed));
            item(*action);
        } else if (backup) {
            item(DeploymentItemAction::BackedUp);
        }
        return {};
    }

private:
    // The step's staging folder, when it is still there.
    Result<void> remove_staging(const std::string& name) {
        if (!work_) return {};
        auto staging = below_without_links(*work_, {name});
        if (!staging) return fail(staging.error());
        if (const std::error_code ec = remove_tree(*staging)) return fail(AppError::io(ec.value()));
        return {};
    }

    const TargetRecord& target_;
    fs::path stamp_;
    std::optional<fs::path> work_;
    bool same_target_;
};

}  // namespace

Result<void> settle_run(database::Connection& db, const TargetRecord& target, const fs::path& backups,
                        const RecordedRun& run) {
    const RunPlan& plan = run.plan;
    // recorded_runs took only records of known texts and own names.
    const auto mode = enum_from_text<DeploymentMode>(plan.mode).value_or(DeploymentMode::Clear);
    const ManifestOwner owner{enum_from_text<ManifestOwnerKind>(plan.owner_kind).value_or(ManifestOwnerKind::Skill),
                              plan.owner_id};
    auto stamp = below_without_links(backups, {target.id, std::to_string(plan.stamp)});
    if (!stamp) return fail(stamp.error());
    // A folder put in the target's place since is not the run's: nothing is settled into it, not even the manifest.
    auto leads_to_target = leads_to(target.folder, plan.target);
    if (!leads_to_target) return fail(leads_to_target.error());
    const bool same_target = *leads_to_target;
    Result<std::optional<fs::path>> work = std::nullopt;
    Result<DeploymentManifest> manifest = fresh_manifest(target.id);
    if (same_target) {
        work = existing_work_folder(target.folder);
        if (!work) return fail(work.error());
        manifest = load_manifest(target.folder, target.id);
        if (!manifest) return fail(manifest.error());
    }

    StepReader reader(target, std::move(*stamp), std::move(*work), same_target);
    std::vector<DeploymentItem> items;
    ProofChanges proofs;
    for (const RunStep& step : plan.steps) {
        if (auto read = reader.read(step, plan, owner, *manifest, items, proofs); !read) return read;
    }
    sort_items_by_slug(manifest->items);

    // A run stopped before it moved anything leaves nothing to record.
    if (items.empty()) return forget_run(db, run);
    auto recorded = run_in_history(db, plan.run_id);
    if (!recorded) return fail(recorded.error());
    if (!*recorded) {
        const RunValues values{plan.run_id, plan.time, plan.stamp};
        // Its placements are proven from here on, as those of a run that ended are.
        auto result = record_run_result(db, target, values, {plan.subject_id, mode, plan.message}, std::move(items),
                                        DeploymentStatus::Failed, proofs);
        if (!result) return fail(result.error());
    }
    if (same_target) {
        if (auto saved = save_run_manifest(target, *manifest, plan.time); !saved) return saved;
    }
    return forget_run(db, run);
}

}  // namespace dornavelt::services::deployments
