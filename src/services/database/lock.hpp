#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "services/database/sqlite.hpp"
#include "util/poison_mutex.hpp"

namespace dornavelt::services::database {

// The text a command answers with when it finds the connection's mutex poisoned, with no "Invalid input: " prefix.
inline constexpr std::string_view kDatabaseLockPoisoned = "Database lock poisoned";

using ConnectionGuard = PoisonMutex<Connection>::Guard;

// Takes the connection's mutex; a poisoned one fails with kDatabaseLockPoisoned.
inline std::expected<ConnectionGuard, std::string> lock_connection(PoisonMutex<Connection>& db) {
    auto guard = db.lock();
    if (!guard) return std::unexpected(std::string(kDatabaseLockPoisoned));
    return std::move(*guard);
}

}  // namespace dornavelt::services::database
