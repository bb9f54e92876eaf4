#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/move_journal.hpp"

namespace dornavelt::services::deployments {

// Moves what stands at `path` to `destination` on another file system, keeping what a rename keeps. The move is
// recorded first (move_journal.hpp); then the original is renamed aside (into the target's work folder), so nothing
// saves into it under its name any more; then it is copied faithfully and written out to disk. Only then does the aside go,
// entry by entry, taking over first whatever was saved into it meanwhile. If an entry cannot be copied (a socket, a
// device, a failure), the copy is removed, the original comes back, and the error names the entry.
Result<void> move_across_file_systems(database::Connection& db, std::string_view target_id,
                                      const std::filesystem::path& path, const std::filesystem::path& destination);

// Ends a move that a killed process left under way. It is rolled back (the original whole again in its place, the copy
// removed) unless `recorded` (the history holds the copy as a run's backup) or something else stands in the
// original's place by now; then it is completed, as the move would have. When the target's path leads to another
// folder by now, that folder is left as it is: a whole copy stays in the backups and one cut short is removed.
Result<void> settle_interrupted_move(database::Connection& db, MoveRecord record, bool recorded);

}  // namespace dornavelt::services::deployments
