#pragma once

#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// The library skill of that id, or InvalidInput "Skill not found: {id}".
Result<SkillRecord> require_skill(database::Connection& connection, std::string_view skill_id);

}  // namespace dornavelt::services::deployments
