#pragma once

// Carrying out import plans: one by one, or with their folders read and copied ahead (without the database lock),
// each plan's decisions, placing and record then taken under the lock in plan order, as one by one.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "models/request_records.hpp"
#include "services/database/sqlite.hpp"
#include "services/scanner/scanner.hpp"
#include "services/vault/batch_staging.hpp"
#include "services/vault/import.hpp"
#include "services/vault/placement.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::vault {

// What a plan's folder gave ahead of its turn: its scan, and perhaps a copy of it already staged in the Vault.
struct PreparedPlan {
    Result<std::vector<scanner::ScannedSkill>> scanned;
    std::unique_ptr<StagedFolder> staged;
};

// The plan's folder read ahead; nothing for a skipped plan. Needs no lock. A folder that is itself a skill whose slug
// nothing stands at in the `vault` (one look at that name: a plan costs the same however full the Vault is) is read
// by copying it into `staging`, its checksum that of the bytes copied, so its files are read once; the copy is only a
// guess that saves time: every decision is made again at the plan's turn, and a copy that goes unused is removed. Any
// other folder is scanned as scan_plan does.
PreparedPlan prepare_plan(const ImportPlan& plan, const std::filesystem::path& vault, BatchStaging& staging,
                          ParallelHelpers& helpers);
// The plan's folder scanned, its skill folders read side by side on `helpers`, with nothing copied ahead.
PreparedPlan scan_plan(const ImportPlan& plan, ParallelHelpers& helpers);

// Carries out one plan (import, skip or import under a new name) with what `prepared` read of its folder, copying it
// now unless a copy was made ahead; every failure becomes a failed result. With `ended`, the record of its placement
// is left to it (place_and_store). The caller holds the database lock.
ImportResult import_with_plan(database::Connection& db, const std::filesystem::path& vault, const ImportPlan& plan,
                              PreparedPlan& prepared, EndedPlacements* ended = nullptr);

// Carries out plans whose folders were prepared, in order, as import_with_plan would one after another, with the
// rows and placement records of all of them in one commit before any rename. Answers how many plans it answered,
// appended to `results`: all of them, or fewer when a rename is refused or the commit fails, and the rest must be
// prepared again and carried out on their own. A single plan is always answered. The caller holds the database lock.
size_t import_plan_group(database::Connection& db, const std::filesystem::path& vault,
                         std::span<const ImportPlan> plans, std::span<PreparedPlan> prepared, EndedPlacements& ended,
                         std::vector<ImportResult>& results);

}  // namespace dornavelt::services::vault
