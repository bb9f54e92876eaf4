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

// Runs `work` on the locked connection and converts its result (an AppError to its display text, a text as it
// stands); the lock is let go when this returns.
template <class Work>
auto locked(AppState& state, Work&& work)
    -> CommandResult<typename std::invoke_result_t<Work&, services::database::Connection&>::value_type> {
    auto db = lock_db(state);
    if (!db) return std::unexpected(db.error());
    return command_result(std::forward<Work>(work)(**db));
}

}  // namespace dornavelt::commands
