#include "services/deployments/run/record.hpp"

#include <algorithm>

#include "models/deployment.hpp"
#include "services/database/work_records.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/run/target_work.hpp"
#include "services/path_utils/work_names.hpp"
#include "util/enum_text.hpp"

namespace dornavelt::services::deployments {
namespace {
// What proves a copy step's placement: the identity of the folder it staged under its recorded staging name.
struct CopyProof {
    std::string staging;
    EntryIdentity staged;
};

template <class F>
constexpr void describe(CopyProof*, F&& field) {
    field("staging", &CopyProof::staging);
    field("staged", &CopyProof::staged);
}
constexpr std::string_view record_name(CopyProof*) { return "CopyProof"; }
constexpr auto required_keys(CopyProof*) { return strict_json::every_key<CopyProof>(); }
// One for each copy step that reached its rename, scoped by its run's record.
constexpr std::string_view work_kind(CopyProof*) { return "target_run_copy"; }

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

// Gives each copy step of the run the proof it recorded; a proof that names no step of the run is left as it is.
Result<void> read_proofs(database::Connection& db, RecordedRun& run) {
    auto proofs = database::read_records<CopyProof>(
        db, run.id, [&](database::Recorded<CopyProof>&& proof) -> Result<RunStep*> {
            auto step = std::ranges::find_if(run.plan.steps, [&](const RunStep& one) {
                return !one.staging.empty() && one.staging == proof.payload.staging;
            });
            if (step == run.plan.steps.end()) return fail(AppError::invalid_input("it names no step of the run"));
            step->staged = proof.payload.staged;
            return &*step;
        });
    if (!proofs) return fail(proofs.error());
    return {};
}

Result<RecordedRun> own_run(database::Recorded<RunPlan>&& record) {
    if (!names_only_own_places(record.payload)) return fail(AppError::invalid_input("it names places not its own"));
    for (RunStep& step : record.payload.steps) step.source_folder = step.source;
    return RecordedRun{std::move(record.id), std::move(record.payload)};
}

}  // namespace

std::optional<PlacementProof> proof_of_placement(const RunStep& step, DeploymentItemAction action) {
    if (action == DeploymentItemAction::Symlinked && step.linked) {
        return PlacementProof::of_link(step.source_folder.native(), *step.linked);
    }
    if (action == DeploymentItemAction::Copied && step.staged) return PlacementProof::of_copy(*step.staged);
    return std::nullopt;
}

Result<RecordedRun> record_run(database::Connection& db, std::string_view target_id, RunPlan plan) {
    auto id = database::write_record(db, target_id, plan);
    if (!id) return fail(id.error());
    return RecordedRun{std::move(*id), std::move(plan)};
}

Result<void> record_staged_copy(database::Connection& db, const RecordedRun& run, const RunStep& step,
                                const EntryIdentity& staged) {
    auto id = database::write_record(db, run.id, CopyProof{step.staging, staged});
    if (!id) return fail(id.error());
    return {};
}

Result<void> forget_run(database::Connection& db, const RecordedRun& run) {
    return database::with_transaction(db, [&]() -> Result<void> {
        if (auto proofs = database::settle_records<CopyProof>(db, run.id); !proofs) return proofs;
        return database::settle_record(db, run.id);
    });
}

Result<std::vector<RecordedRun>> recorded_runs(database::Connection& db, std::string_view target_id) {
    auto runs = database::read_records<RunPlan>(db, target_id, own_run);
    if (!runs) return fail(runs.error());
    for (RecordedRun& run : *runs) {
        if (auto proofs = read_proofs(db, run); !proofs) return fail(proofs.error());
    }
    return runs;
}

}  // namespace dornavelt::services::deployments
