#pragma once

// The record of one run on a target, written to the database before anything in the target moves: the target
// folder's identity and every step the run is about to take, with the names it will use in the target's work folder
// and its stamp folder of the backup tree. Each copy step adds a proof record before its rename into place: the
// identity of the folder it staged. After a kill or a failure, what the run did is told from these and what stands on
// disk, added to the manifest and named in the history (settle_run.hpp). The records go once the run has recorded
// itself.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/probe.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::deployments {

struct RunStep {
    std::string action;  // "symlinked" or "copied" places the skill; "removed" releases its item
    std::string skill_id;
    std::string slug;
    std::string source_path;  // the skill's vault_path, as the manifest and history keep it
    std::string target_path;
    std::string checksum;
    std::string source;   // the skill's folder in the Vault, copied or linked to
    std::string backup;   // the name in the stamp folder for what stood at the slug's place; "" when nothing did
    std::string staging;  // a copy's staging folder in the target's work folder; "" otherwise
    std::filesystem::path source_folder;  // `source` as a native path, for the file work; not stored
    std::optional<EntryIdentity> staged;  // a copy's staged folder, from its proof record when read; not in the plan
    std::optional<EntryIdentity> linked;  // the link a link step made, once made; not stored
};

struct RunPlan {
    std::string run_id;
    std::string time;
    int64_t stamp = 0;
    std::string mode;        // the history row's mode text
    std::string subject_id;
    std::string message;
    std::string owner_kind;  // the placed items' owner
    std::string owner_id;
    EntryIdentity target;  // the target folder's, as its path led when the run was planned
    std::vector<RunStep> steps;
};

template <class F>
constexpr void describe(RunStep*, F&& field) {
    field("action", &RunStep::action);
    field("skill_id", &RunStep::skill_id);
    field("slug", &RunStep::slug);
    field("source_path", &RunStep::source_path);
    field("target_path", &RunStep::target_path);
    field("checksum", &RunStep::checksum);
    field("source", &RunStep::source);
    field("backup", &RunStep::backup);
    field("staging", &RunStep::staging);
}
constexpr std::string_view record_name(RunStep*) { return "RunStep"; }
constexpr auto required_keys(RunStep*) { return strict_json::every_key<RunStep>(); }

template <class F>
constexpr void describe(RunPlan*, F&& field) {
    field("run_id", &RunPlan::run_id);
    field("time", &RunPlan::time);
    field("stamp", &RunPlan::stamp);
    field("mode", &RunPlan::mode);
    field("subject_id", &RunPlan::subject_id);
    field("message", &RunPlan::message);
    field("owner_kind", &RunPlan::owner_kind);
    field("owner_id", &RunPlan::owner_id);
    field("target", &RunPlan::target);
    field("steps", &RunPlan::steps);
}
constexpr std::string_view record_name(RunPlan*) { return "RunPlan"; }
constexpr auto required_keys(RunPlan*) { return strict_json::every_key<RunPlan>(); }
constexpr std::string_view work_kind(RunPlan*) { return "target_run"; }

struct RecordedRun {
    std::string id;  // the work record's
    RunPlan plan;
};

// The proof of what a step placed, when `action` (what the step did) placed something: the link it made with its
// text, or the identity of the copy it staged.
std::optional<PlacementProof> proof_of_placement(const RunStep& step, DeploymentItemAction action);

// Commits the plan as the target's run record before the run moves anything.
Result<RecordedRun> record_run(database::Connection& db, std::string_view target_id, RunPlan plan);

// Commits the proof of a copy step: `staged` is the identity of its staged folder, taken before the rename into place.
Result<void> record_staged_copy(database::Connection& db, const RecordedRun& run, const RunStep& step,
                                const EntryIdentity& staged);

// Removes the run's record and its proofs together.
Result<void> forget_run(database::Connection& db, const RecordedRun& run);

// The runs recorded for the target, oldest first, each copy step with the proof it recorded. A record that does not
// read, or names anything but a slug's place, a backup name or a staging name of this program's form, is reported on
// stderr and left alone; a proof that does not read is reported and leaves its step without one.
Result<std::vector<RecordedRun>> recorded_runs(database::Connection& db, std::string_view target_id);

}  // namespace dornavelt::services::deployments
