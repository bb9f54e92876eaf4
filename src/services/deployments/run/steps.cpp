#include "services/deployments/run/steps.hpp"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "services/deployments/backup.hpp"
#include "services/deployments/run/release.hpp"
#include "services/deployments/run/settle_run.hpp"
#include "services/deployments/run/target_work.hpp"
#include "services/file_copy/staged_folder.hpp"
#include "services/path_utils/work_names.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// Takes the run's steps one by one; what each placed or released, as the run's result lists it.
class StepTaker {
public:
    StepTaker(database::Connection& db, const TargetRecord& target, RecordedRun& run, const fs::path& stamp_folder)
        : db_(db), target_(target), run_(run), stamp_folder_(stamp_folder) {}

    // The step at `index` of the run; a copy step gains the proof it recorded.
    Result<DeploymentItem> take(size_t index) {
        RunStep& step = run_.plan.steps[index];
        const fs::path place = target_.folder / step.slug;
        std::optional<std::string> backup;
        if (step.action == "copied") return copy_in(index, place);
        if (!step.backup.empty()) {
            auto moved = move_aside(step, place);
            if (!moved) return fail(moved.error());
            backup = std::move(*moved);
        }
        if (step.action == "removed") return item_of(step, DeploymentItemAction::Removed, std::move(backup));
        // The link text is the skill's absolute Vault folder, so the link works wherever the target lies.
        if (::symlink(step.source_folder.c_str(), place.c_str()) != 0) return fail(AppError::io(errno));
        // The link made, its proof; should the look fail, settling proves the link by its text.
        auto linked = entry_identity(place);
        if (!linked) return fail(linked.error());
        step.linked = *linked;
        return item_of(step, DeploymentItemAction::Symlinked, std::move(backup));
    }

private:
    static DeploymentItem item_of(const RunStep& step, DeploymentItemAction action, std::optional<std::string> backup) {
        return DeploymentItem{step.skill_id,  step.slug, step.source_path, step.target_path,
                              step.checksum, action,    std::move(backup)};
    }

    Result<std::string> move_aside(const RunStep& step, const fs::path& place) {
        const fs::path destination = stamp_folder_ / step.backup;
        if (auto moved = move_into_backups(db_, target_.id, place, destination); !moved) return fail(moved.error());
        return path_to_text(destination);
    }

    // The copy is whole, and its proof recorded, before anything of the user's moves out of its way.
    Result<DeploymentItem> copy_in(size_t index, const fs::path& place) {
        if (!staged_.contains(index)) {
            if (!staging_failure_ || staging_failure_->first != index) {
                if (auto group = stage_from(index); !group) return fail(group.error());
            }
            if (!staged_.contains(index)) return fail(staging_failure_->second);
        }
        auto staged = staged_.extract(index);
        const RunStep& step = run_.plan.steps[index];
        std::optional<std::string> backup;
        if (!step.backup.empty()) {
            auto moved = move_aside(step, place);
            if (!moved) return fail(moved.error());
            backup = std::move(*moved);
        }
        if (auto placed = staged.mapped().place_at(place); !placed) return fail(placed.error());
        return item_of(step, DeploymentItemAction::Copied, std::move(backup));
    }

    // Stages the copy steps that follow one another from `index` on, a group at most kStagedAhead long, and commits
    // their proofs together: one commit for the group instead of one for each copy. A copy that cannot be staged ends
    // the group, and its error waits for its step, so that the steps before it are taken as they would be.
    Result<void> stage_from(size_t index) {
        if (!work_) {
            auto work = make_work_folder(target_.folder);
            if (!work) return fail(work.error());
            work_ = std::move(*work);
        }
        std::vector<RunStep>& steps = run_.plan.steps;
        std::vector<size_t> group;
        for (size_t i = index; i < steps.size() && group.size() < kStagedAhead && steps[i].action == "copied"; ++i) {
            auto staged = file_copy::StagedFolder::copy_keeping_links(steps[i].source_folder, *work_ / steps[i].staging);
            if (!staged) {
                staging_failure_.emplace(i, staged.error());
                break;
            }
            staged_.emplace(i, std::move(*staged));
            group.push_back(i);
        }
        auto recorded = database::with_transaction(db_, [&]() -> Result<void> {
            for (size_t i : group) {
                auto proof = record_staged_copy(db_, run_, steps[i], staged_.at(i).identity());
                if (!proof) return proof;
            }
            return {};
        });
        if (!recorded) return recorded;
        for (size_t i : group) steps[i].staged = staged_.at(i).identity();
        return {};
    }

    static constexpr size_t kStagedAhead = 32;

    database::Connection& db_;
    const TargetRecord& target_;
    RecordedRun& run_;
    const fs::path& stamp_folder_;
    std::optional<fs::path> work_;
    std::map<size_t, file_copy::StagedFolder> staged_;  // by step index, staged and proven, not placed yet
    std::optional<std::pair<size_t, AppError>> staging_failure_;  // the step whose copy could not be staged
};

// A run that failed is settled at once; should that fail too, its record is left to the next start.
void settle_failed_run(database::Connection& db, const TargetRecord& target, const fs::path& backups,
                       const RecordedRun& run) {
    if (auto settled = settle_run(db, target, backups, run); !settled) {
        report_failure("left a failed run on " + target.path + " to the next start", settled.error());
    }
}

}  // namespace

RunPlanner::RunPlanner(const TargetRecord& target, const fs::path& backups, const RunValues& run,
                       const RunSubject& subject, const ManifestOwner& owner)
    : target_(target), probe_(target.folder), stamp_folder_(stamp_folder(backups, target.id, run.stamp)) {
    plan_.run_id = run.id;
    plan_.time = run.time;
    plan_.stamp = run.stamp;
    plan_.mode = std::string(wire_text(subject.mode));
    plan_.subject_id = subject.id;
    plan_.message = subject.message;
    plan_.owner_kind = std::string(wire_text(owner.kind));
    plan_.owner_id = owner.id;
}

std::string RunPlanner::backup_for(const std::string& slug) {
    if (freed_.contains(slug) || !probe_.stands(slug)) return {};
    std::string name = backup_name(stamp_folder_, slug, taken_);
    taken_.insert(name);
    return name;
}

void RunPlanner::release(const ManifestItem& item, bool proven) {
    plan_.steps.push_back(RunStep{"removed", item.skill_id, item.slug, item.source_path, item.target_path,
                                  item.checksum, "", proven ? backup_for(item.slug) : "", "", {}, std::nullopt,
                                  std::nullopt});
    if (proven) freed_.insert(item.slug);
}

void RunPlanner::place(const SkillRecord& skill, const fs::path& source, DeploymentItemAction action) {
    const bool copy = action == DeploymentItemAction::Copied;
    plan_.steps.push_back(RunStep{std::string(wire_text(action)), skill.id, skill.slug, skill.vault_path,
                                  path_to_text(target_.folder / skill.slug), skill.checksum, path_to_text(source),
                                  backup_for(skill.slug),
                                  copy ? path_utils::new_work_name(path_utils::kTargetStagingPrefix) : "", source,
                                  std::nullopt, std::nullopt});
}

Result<DeploymentResult> carry_out_run(database::Connection& db, const TargetRecord& target, const fs::path& backups,
                                       DeploymentManifest& manifest, const RunValues& run, const RunSubject& subject,
                                       RunPlan plan, const TargetProofs& proofs) {
    ProofChanges changes{{}, proofs_left_without_items(proofs, manifest)};
    if (plan.steps.empty()) return finish_run(db, target, manifest, run, subject, {}, changes);
    const auto target_identity = resolved_identity(target.folder);
    if (!target_identity) return fail(target_identity.error());
    plan.target = *target_identity;
    auto recorded = record_run(db, target.id, std::move(plan));
    if (!recorded) return fail(recorded.error());
    const fs::path stamp = stamp_folder(backups, target.id, run.stamp);
    StepTaker taker(db, target, *recorded, stamp);
    std::vector<DeploymentItem> items;
    items.reserve(recorded->plan.steps.size());
    for (size_t index = 0; index < recorded->plan.steps.size(); ++index) {
        auto item = taker.take(index);
        if (!item) {
            settle_failed_run(db, target, backups, *recorded);
            return fail(item.error());
        }
        if (auto proof = proof_of_placement(recorded->plan.steps[index], item->action)) {
            changes.placed.emplace_back(item->slug, std::move(*proof));
        }
        items.push_back(std::move(*item));
    }
    auto result = finish_run(db, target, manifest, run, subject, std::move(items), changes);
    if (!result) {
        settle_failed_run(db, target, backups, *recorded);
        return result;
    }
    if (auto forgotten = forget_run(db, *recorded); !forgotten) return fail(forgotten.error());
    return result;
}

}  // namespace dornavelt::services::deployments

