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

// Stores the origin's fourteen columns; a listing that has an origin already fails on the unique pair of source and
// remote id, an unknown skill on the foreign key.
Result<void> insert_skill_origin(Connection& db, const SkillOrigin& origin);

}  // namespace dornavelt::services::database
