#pragma once

#include <string>

#include "error/app_error.hpp"
#include "framework/app_handle.hpp"
#include "services/database/lock.hpp"
#include "state/app_state.hpp"

namespace dornavelt::app_tray {

struct LockedDb {
    AppState* state;
    PoisonMutex<services::database::Connection>::Guard connection;
};

// Takes the application state's connection mutex. Unlike commands, the tray reports a poisoned mutex as invalid
// input, so its lines read "Invalid input: Database lock poisoned".
inline Result<LockedDb> lock_tray_db(framework::AppHandle& app) {
    AppState* state = app.try_state<AppState>();
    if (!state) return fail(AppError::invalid_input(std::string(kAppStateUnavailable)));
    auto guard = services::database::lock_connection(state->db);
    if (!guard) return fail(AppError::invalid_input(std::move(guard.error())));
    return LockedDb{state, std::move(*guard)};
}

}  // namespace dornavelt::app_tray
