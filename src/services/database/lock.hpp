#pragma once

#include <string_view>

namespace dornavelt::services::database {

// The text a command answers with when it finds the connection's mutex poisoned, with no "Invalid input: " prefix.
inline constexpr std::string_view kDatabaseLockPoisoned = "Database lock poisoned";

}  // namespace dornavelt::services::database
