#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// Ends the work on the target that this program recorded and a killed process left: each recorded move to the
// backups is completed or rolled back (settle_interrupted_move; the history records a move when one of its items
// names the move's destination as its backup), then each recorded run is settled (settle_run), and a manifest's
// temporary file that a kill left goes. Nothing else found in the target is acted on. Every run calls it before any
// other file work on its target. It stops at the first record it cannot settle, with stuck_work_error's answer; the
// record stays for the next run.
Result<void> settle_target_folder(database::Connection& connection, const TargetRecord& target,
                                  const std::filesystem::path& backups);

// settle_target_folder for every saved target outside the Vault, at start-up; what cannot be settled now is reported
// on stderr and waits for the next run on its target.
void settle_saved_targets(database::Connection& connection, const std::filesystem::path& vault,
                          const std::filesystem::path& backups);

}  // namespace dornavelt::services::deployments
