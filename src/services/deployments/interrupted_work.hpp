#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// Ends what a process killed during a run left in a target folder: each move to the backups still under way is
// completed or rolled back (settle_interrupted_move; the history records a move when one of its items names the
// move's destination as its backup), and staging copies are removed. Every run calls it before any other file work on
// its target; a missing folder holds nothing to settle.
Result<void> settle_target_folder(database::Connection& connection, const std::filesystem::path& target);

// settle_target_folder for every saved target, at start-up; what cannot be settled now waits for the next run on
// its target.
void settle_saved_targets(database::Connection& connection);

}  // namespace dornavelt::services::deployments
