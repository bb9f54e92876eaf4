#pragma once

#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

// The origin recorded for a market skill, by its source and its id there.
Result<std::optional<SkillOrigin>> find_skill_origin(Connection& db, std::string_view source_id,
                                                     std::string_view remote_id);

}  // namespace dornavelt::services::database
