#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/run/record.hpp"

namespace dornavelt::services::deployments {

// Ends a recorded run that a kill or a failure cut short, from the names and proofs its record gave out and what
// stands on disk now: a placement is the run's when its place holds the run's link (or, for a copy, the very folder it
// staged, by device and inode); a release happened when its backup stands (or nothing stood and its place is empty).
// Placements are added to the manifest under the run's owner, released items leave it, staging folders left are
// removed, and the history gains the run as failed with every backup it took and the proofs of the placements found,
// unless the run recorded itself already (with its proofs); a look at the disk that is refused tells nothing, so the
// settling stops with that error and the record stays;
// a run that had done nothing leaves the manifest and the history as they are. When the target's path leads to
// another folder than the run recorded, only the backups it took are named (the run failed) and that folder is left
// as it is. Then the record goes.
Result<void> settle_run(database::Connection& db, const TargetRecord& target, const std::filesystem::path& backups,
                        const RecordedRun& run);

}  // namespace dornavelt::services::deployments
