/*
 * Turns a lookup that may find nothing into one that gives a skill or an error.
 */
#include "services/deployments/lookups.hpp"

#include <string>

#include "services/database/skills.hpp"

namespace dornavelt::services::deployments {

Result<SkillRecord> require_skill(database::Connection& connection, std::string_view skill_id) {
    auto found = database::find_skill_by_field(connection, database::SkillLookupField::Id, skill_id);
    if (!found) return fail(found.error());
    // An unknown id is the caller's mistake, unlike the failed query above.
    if (!*found) return fail(AppError::invalid_input("Skill not found: " + std::string(skill_id)));
    return std::move(**found);
}

}  // namespace dornavelt::services::deployments
