#pragma once

#include <type_traits>
#include <utility>

#include "commands/command_result.hpp"
#include "services/database/lock.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

using DbGuard = services::database::ConnectionGuard;

// Takes the connection mutex for a command; a poisoned mutex answers "Database lock poisoned".
inline CommandResult<DbGuard> lock_db(AppState& state) { return services::database::lock_connection(state.db); }

// Runs `work` on the locked connection and converts its result; the lock is let go when this returns.
template <class Work>
auto locked(AppState& state, Work&& work) {
    return services::database::with_locked_connection(state.db, std::forward<Work>(work));
}

}  // namespace dornavelt::commands
