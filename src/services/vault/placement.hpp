#pragma once

// Placing an imported skill in the Vault. Its row and a record of the placement, with the identity of the staged
// folder (which the rename keeps), are committed together before the rename, so no folder is ever placed without its
// row: after a kill before the rename, start-up deletes the row whose folder never came (never a row that stood
// before, whose folder was being put back), and touches no folder. Every way into the Vault (an import, a batch, a
// registry install) goes through here.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "services/vault/import.hpp"

namespace dornavelt::services::vault {

// Records of placements that have ended, deleted together: one commit for a whole batch rather than one per plan.
class EndedPlacements {
public:
    void add(std::string id) { ids_.push_back(std::move(id)); }
    // A failure leaves the records to start-up, which finds each of these placements complete.
    void forget(database::Connection& db);

private:
    std::vector<std::string> ids_;
};

// Rows that belong with the skill's and are committed with it (a registry install's origin).
using WithRows = std::function<Result<void>(database::Connection&, const SkillRecord&)>;

// Stores the record (a new row, or a stored one whose folder goes back) and renames the staged copy to its slug; a
// refused rename deletes a new row again. The record of
// the placement is deleted at once, or left to `ended`. The caller holds the database lock and has no transaction
// open, so that the row is committed before the rename.
Result<SkillRecord> place_and_store(database::Connection& db, const std::filesystem::path& vault,
                                    StagedImport staged, EndedPlacements* ended = nullptr,
                                    const WithRows& with_rows = {});

// The first step of place_and_store: the row, `with_rows` and the record of the placement, in one commit. Answers the
// placement's id.
Result<std::string> record_placement(database::Connection& db, const StagedImport& staged,
                                     const WithRows& with_rows = {});

// The same inside the caller's transaction, as a group of placements shares one; a failure undoes this one alone.
Result<std::string> record_placement_in_group(database::Connection& db, const StagedImport& staged);

// A placement whose row is stored: the ids of its record and of the skill's row, and whether the row stood before
// (its folder being put back).
struct PlacementRow {
    std::string placement;
    std::string skill_id;
    bool kept = false;
};

// Deletes the rows and records of placements whose folders were not placed (their renames were refused), in one
// commit, keeping the rows that stood before; a failure is reported, and start-up then deletes the rows.
void forget_unplaced(database::Connection& db, std::span<const PlacementRow> placements);

// Whether something stands at the slug in the Vault, which the rename that places a skill there would refuse.
bool slug_stands(const std::filesystem::path& vault, const std::string& slug);

// Settles the placements a process ended before it finished them: a row the placement made whose folder never reached
// its slug (nothing stands there) is deleted, so the same import works again; a row whose folder was being put back
// stays; a folder there that is not the staged one keeps its row, and that is reported. No folder is touched.
void settle_interrupted_placements(database::Connection& db, const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
