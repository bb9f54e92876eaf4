/*
 * Ends what earlier work left on a target, from records in the database. Moves are settled before
 * runs, and a manifest's temporary file goes last; the first failure stops that target and is
 * turned into an error naming the stuck work. The start-up pass repeats this for the saved
 * targets, where one target's failure does not keep the next from its turn.
 */
#include "services/deployments/run/settle_target.hpp"

#include "services/deployments/cross_fs_move.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/move_journal.hpp"
#include "services/deployments/run/settle_run.hpp"
#include "services/deployments/run/stuck_work.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/path_utils/work_names.hpp"
#include "services/targets/targets.hpp"
#include "util/enum_text.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// The path is compared as text, so it must be spelled as path_to_text wrote it when the run's item
// was recorded. A failed query is an error, not a "no".
Result<bool> history_holds_backup(database::Connection& connection, const fs::path& backup) {
    auto row = database::query_optional(
        connection, "SELECT 1 FROM deployment_items WHERE backup_path = ?1 LIMIT 1",
        [](const database::Statement&) -> Result<bool> { return true; }, path_to_text(backup));
    if (!row) return fail(row.error());
    return row->has_value();
}

// A recorded run's work: its staging folders in the target's work folder and its stamp folder in the backups.
StuckWork run_work(const TargetRecord& target, const fs::path& backups, const RunPlan& plan) {
    const auto mode = enum_from_text<DeploymentMode>(plan.mode);
    StuckWork work{mode == DeploymentMode::Skill         ? "An earlier deploy"
                   : mode == DeploymentMode::LoadoutSync ? "An earlier sync"
                                                         : "An earlier undeploy or clear",
                   {}};
    for (const RunStep& step : plan.steps) {
        // Only copy steps carry a staging name; for a link or a release it is empty, and joining
        // it would name the work folder itself.
        if (!step.staging.empty()) work.places.push_back(target.folder / path_utils::kTargetWorkFolder / step.staging);
    }
    // With target id "t1" and stamp 1700, this is <backups>/t1/1700, the folder settle_run looks
    // in for the run's backups.
    work.places.push_back(backups / target.id / std::to_string(plan.stamp));
    return work;
}

}  // namespace

Result<void> settle_target_folder(database::Connection& connection, const TargetRecord& target,
                                  const fs::path& backups) {
    // Moves come first because settle_run judges a step by whether its backup stands, which a
    // half-done move would leave unclear.
    auto moves = moves_under_way(connection, target.id, target.folder, backups);
    if (!moves) return fail(moves.error());
    for (MoveRecord& record : *moves) {
        auto recorded = history_holds_backup(connection, record.destination);
        if (!recorded) return fail(recorded.error());
        // Built before the call below, which moves the record away.
        StuckWork work{"A move to Backups", {record.aside(), record.destination}};
        if (auto settled = settle_interrupted_move(connection, std::move(record), *recorded); !settled) {
            return fail(stuck_work_error(target, work, settled.error()));
        }
    }
    auto runs = recorded_runs(connection, target.id);
    if (!runs) return fail(runs.error());
    for (const RecordedRun& run : *runs) {
        if (auto settled = settle_run(connection, target, backups, run); !settled) {
            return fail(stuck_work_error(target, run_work(target, backups, run.plan), settled.error()));
        }
    }
    if (auto removed = remove_manifest_temp(target.folder); !removed) {
        return fail(stuck_work_error(target, {"An earlier manifest write", {}}, removed.error()));
    }
    return {};
}

void settle_saved_targets(database::Connection& connection, const fs::path& vault, const fs::path& backups) {
    auto targets = targets::list_targets(connection);
    if (!targets) {
        report_failure("left the earlier work in every target to the next start", targets.error());
        return;
    }
    for (const TargetRecord& target : *targets) {
        // A refused target is skipped without a report.
        if (!refuse_program_folder_target(target.path, vault)) continue;
        if (auto settled = settle_target_folder(connection, target, backups); !settled) {
            report_failure("left the earlier work in " + target.path + " to the next run there or start",
                           settled.error());
        }
    }
}

}  // namespace dornavelt::services::deployments
