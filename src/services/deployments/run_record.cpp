/*
 * Stores runs as work records, so that an interrupted one can be found again with its plan and the
 * copies it had staged. record_run files the plan under the target's id, and record_staged_copy
 * files a proof under the id of that run's record. recorded_runs reads both back, joining proofs
 * to steps by staging name, and forget_run deletes them together. A record with bad content is
 * reported on standard error and passed over, while a failed database read fails the call.
 */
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
// Records are listed by this text, so changing it would leave those already stored unfound.
constexpr std::string_view kRunKind = "target_run";
// One for each copy step that reached its rename, scoped by its run's record.
constexpr std::string_view kCopyProofKind = "target_run_copy";

// What proves a copy step's placement: the identity of the folder it staged under its recorded staging name.
struct CopyProof {
    std::string staging;
    EntryIdentity staged;
};

// The pointer only selects the overload by its type. The key texts are the stored form, so
// renaming one would make proofs already recorded unreadable.
template <class F>
constexpr void describe(CopyProof*, F&& field) {
    field("staging", &CopyProof::staging);
    field("staged", &CopyProof::staged);
}
constexpr std::string_view record_name(CopyProof*) { return "CopyProof"; }
constexpr auto required_keys(CopyProof*) { return strict_json::every_key<CopyProof>(); }

// Only names this program gives out: a record can point at nothing outside the target's places, its work folder and
// its stamp folder.
bool names_only_own_places(const RunPlan& plan) {
    if (!enum_from_text<DeploymentMode>(plan.mode) || !enum_from_text<ManifestOwnerKind>(plan.owner_kind)) return false;
    return std::ranges::all_of(plan.steps, [](const RunStep& step) {
        const auto action = enum_from_text<DeploymentItemAction>(step.action);
        // An unknown action gives an empty optional, which is unequal to Copied; the test of
        // `action` below then refuses the step.
        const bool copy = action == DeploymentItemAction::Copied;
        // The order matters, as `action` is tested before it is dereferenced. An empty backup name
        // is allowed, but a staging name belongs to copy steps alone: on any other step it refuses
        // the whole plan.
        return action && *action != DeploymentItemAction::BackedUp && is_safe_slug(step.slug) &&
               (step.backup.empty() || is_plain_name(step.backup)) &&
               (copy ? path_utils::is_work_name(step.staging, path_utils::kTargetStagingPrefix) : step.staging.empty());
    });
}

// Gives each copy step of the run the proof it recorded.
Result<void> read_proofs(database::Connection& db, RecordedRun& run) {
    // The scope is the id of the run's record, not the plan's run_id, which serves only for the
    // message below.
    auto stored = database::list_work_records(db, kCopyProofKind, run.id);
    if (!stored) return fail(stored.error());
    for (const database::WorkRecord& record : *stored) {
        auto proof = database::read_stored_json<CopyProof>(record.payload_json);
        auto step = std::ranges::find_if(run.plan.steps, [&](const RunStep& one) {
            // Steps that copy nothing have an empty staging name, which a proof with an empty name
            // must not match. An unreadable proof matches no step either.
            return proof && !one.staging.empty() && one.staging == proof->staging;
        });
        // Set only on a proof that could be read, so an unreadable one keeps its own error for the
        // message.
        if (proof && step == run.plan.steps.end()) proof = fail(AppError::invalid_input("it names no step of the run"));
        if (!proof) {
            std::fprintf(stderr, "Dornavelt took no proof from a recorded copy of run %s: %s\n",
                         run.plan.run_id.c_str(), proof.error().display().c_str());
            // A bad proof costs only itself: its step goes without the staged identity and the run
            // is still returned.
            continue;
        }
        step->staged = proof->staged;
    }
    return {};
}

}  // namespace

Result<RecordedRun> record_run(database::Connection& db, std::string_view target_id, RunPlan plan) {
    // The record gets an id of its own, by which proofs are filed and the run is forgotten. `plan`
    // is moved from here, so the stored text is made from run.plan.
    RecordedRun run{new_uuid_v4(), std::move(plan)};
    auto inserted = database::insert_work_record(
        db, {run.id, std::string(kRunKind), std::string(target_id), to_json_text(run.plan), now_rfc3339()});
    if (!inserted) return fail(inserted.error());
    return run;
}

Result<void> record_staged_copy(database::Connection& db, const RecordedRun& run, const RunStep& step,
                                const EntryIdentity& staged) {
    return database::insert_work_record(db, {new_uuid_v4(), std::string(kCopyProofKind), run.id,
                                             to_json_text(CopyProof{step.staging, staged}), now_rfc3339()});
}

Result<void> forget_run(database::Connection& db, const RecordedRun& run) {
    return database::with_transaction(db, [&]() -> Result<void> {
        // Proofs and run go in one transaction. Were the run's record deleted alone, recorded_runs
        // would no longer reach the proofs filed under its id.
        if (auto proofs = database::delete_work_records(db, kCopyProofKind, run.id); !proofs) return proofs;
        return database::delete_work_record(db, run.id);
    });
}

Result<std::vector<RecordedRun>> recorded_runs(database::Connection& db, std::string_view target_id) {
    auto stored = database::list_work_records(db, kRunKind, target_id);
    if (!stored) return fail(stored.error());
    std::vector<RecordedRun> runs;
    for (const database::WorkRecord& record : *stored) {
        auto plan = database::read_stored_json<RunPlan>(record.payload_json);
        // Checked before the plan's names are used for anything; a plan that could not be read
        // keeps its first error.
        if (plan && !names_only_own_places(*plan)) plan = fail(AppError::invalid_input("it names places not its own"));
        if (!plan) {
            std::fprintf(stderr, "Dornavelt left a recorded run of target %s alone: %s\n", record.scope.c_str(),
                         plan.error().display().c_str());
            // The record stays in the database and the target's other runs are still returned.
            continue;
        }
        for (RunStep& step : plan->steps) step.source_folder = step.source;
        RecordedRun run{record.id, std::move(*plan)};
        // Unlike a bad record, a failed read ends the listing: a run returned without its proofs
        // would look as if it had staged no copy.
        if (auto proofs = read_proofs(db, run); !proofs) return fail(proofs.error());
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace dornavelt::services::deployments
