#pragma once

#include "commands/command_result.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

using DbGuard = framework::PoisonMutex<services::database::Connection>::Guard;

// Takes the connection mutex for a command; a poisoned mutex answers "Database lock poisoned".
inline CommandResult<DbGuard> lock_db(AppState& state) {
    auto guard = state.db.lock();
    if (!guard) return std::unexpected(std::string(kDatabaseLockPoisoned));
    return std::move(*guard);
}

}  // namespace dornavelt::commands
