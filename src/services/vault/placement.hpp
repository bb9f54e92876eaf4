#pragma once

// Placing an imported skill in the Vault and storing its row. The rename and the insert cannot be one step, so the
// placement is recorded in the database first, with the identity of the staged folder (which the rename keeps): after
// a kill between the two, start-up removes the folder this program placed without a row, and nothing else.

#include <filesystem>
#include <string>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "services/vault/import.hpp"

namespace dornavelt::services::vault {

// Renames the staged copy to its slug and stores the record. A folder whose row could not be written would block
// every retry with "Skill already exists in Vault", so it is removed again then. The caller holds the database lock
// and has no transaction open: the record of the placement must be committed before the rename.
Result<SkillRecord> place_and_store(database::Connection& db, const std::filesystem::path& vault,
                                    StagedImport staged);

// The first step of place_and_store: records, committed at once, that `staged` is about to be renamed to its slug,
// with the staged folder's identity. The answer is the record's id.
Result<std::string> record_placement(database::Connection& db, const StagedImport& staged);

// Settles the placements a process ended before it finished them: a folder that a recorded placement put under its
// slug and that has no row is removed, so the same import works again. A folder the program did not place, or whose
// row was stored, stays.
void settle_interrupted_placements(database::Connection& db, const std::filesystem::path& vault);

}  // namespace dornavelt::services::vault
