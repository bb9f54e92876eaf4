#include "services/deployments/run_record.hpp"

#include <algorithm>
#include <cstdio>

#include "services/database/stored_json.hpp"
#include "services/database/work_records.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/target_work.hpp"
#include "services/path_utils/work_names.hpp"
#include "models/deployment.hpp"
#include "util/enum_text.hpp"
#include "util/clock.hpp"
#include "util/json_forms.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::deployments {
namespace {
constexpr std::string_view kRunKind = "target_run";

// Only names this program gives out: a record can point at nothing outside the target's places, its work folder and
// its stamp folder.
bool names_only_own_places(const RunPlan& plan) {
    if (!enum_from_text<DeploymentMode>(plan.mode) || !enum_from_text<ManifestOwnerKind>(plan.owner_kind)) return false;
    return std::ranges::all_of(plan.steps, [](const RunStep& step) {
        const auto action = enum_from_text<DeploymentItemAction>(step.action);
        const bool copy = action == DeploymentItemAction::Copied;
        return action && *action != DeploymentItemAction::BackedUp && is_safe_slug(step.slug) &&
               (step.backup.empty() || is_plain_name(step.backup)) &&
               (copy ? path_utils::is_work_name(step.staging, path_utils::kTargetStagingPrefix) : step.staging.empty());
    });
}

}  // namespace

Result<RecordedRun> record_run(database::Connection& db, std::string_view target_id, RunPlan plan) {
    RecordedRun run{new_uuid_v4(), std::move(plan)};
    auto inserted = database::insert_work_record(
        db, {run.id, std::string(kRunKind), std::string(target_id), to_json_text(run.plan), now_rfc3339()});
    if (!inserted) return fail(inserted.error());
    return run;
}

Result<void> forget_run(database::Connection& db, const RecordedRun& run) {
    return database::delete_work_record(db, run.id);
}

Result<std::vector<RecordedRun>> recorded_runs(database::Connection& db, std::string_view target_id) {
    auto stored = database::list_work_records(db, kRunKind, target_id);
    if (!stored) return fail(stored.error());
    std::vector<RecordedRun> runs;
    for (const database::WorkRecord& record : *stored) {
        auto plan = database::read_stored_json<RunPlan>(record.payload_json);
        if (plan && !names_only_own_places(*plan)) plan = fail(AppError::invalid_input("it names places not its own"));
        if (!plan) {
            std::fprintf(stderr, "Dornavelt left a recorded run of target %s alone: %s\n", record.scope.c_str(),
                         plan.error().display().c_str());
            continue;
        }
        for (RunStep& step : plan->steps) step.source_folder = step.source;
        runs.push_back({record.id, std::move(*plan)});
    }
    return runs;
}

}  // namespace dornavelt::services::deployments
