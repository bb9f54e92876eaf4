#pragma once

#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

// Stores an accepted analysis under its normalised locale; an analysis id stored before fails on the primary key.
Result<void> save_skill_analysis_snapshot(Connection& db, const SkillAnalysis& analysis);
// The snapshot with the highest taxonomy version for the normalised locale, the last accepted among equals.
Result<std::optional<SkillAnalysis>> latest_skill_analysis_snapshot(Connection& db,
                                                                    std::optional<std::string_view> locale);

}  // namespace dornavelt::services::database
