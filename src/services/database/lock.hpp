#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Runs `work` on the locked connection and lets the lock go: its value, or its failure as the page reads it (an
// AppError's display text, a text as it stands).
template <class Work>
auto with_locked_connection(PoisonMutex<Connection>& db, Work&& work)
    -> std::expected<typename std::invoke_result_t<Work&, Connection&>::value_type, std::string> {
    auto guard = lock_connection(db);
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto answer = std::forward<Work>(work)(**guard);
    if (!answer) {
        if constexpr (std::is_same_v<typename decltype(answer)::error_type, std::string>) {
            return std::unexpected(std::move(answer.error()));
        } else {
            return std::unexpected(answer.error().display());
        }
    }
    if constexpr (std::is_void_v<typename decltype(answer)::value_type>) {
        return {};
    } else {
        return std::move(*answer);
    }
}

}  // namespace dornavelt::services::database
