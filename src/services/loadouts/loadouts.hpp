#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "models/enums.hpp"
#include "models/loadouts.hpp"
#include "models/request_records.hpp"
#include "services/database/sqlite.hpp"

// Loadouts and their ordered members. The caller holds the database lock for every call; no call opens a
// transaction, so a caller that needs several steps to be atomic wraps them in its own.
namespace dornavelt::services::loadouts {

using database::Connection;

inline constexpr std::string_view kDefaultIcon = "\U0001F3AF";

Result<std::vector<LoadoutRecord>> list_loadouts(Connection& conn);
Result<LoadoutDetail> get_loadout_detail(Connection& conn, std::string_view loadout_id);
Result<std::vector<LoadoutSkill>> loadout_skills(Connection& conn, std::string_view loadout_id);
// The loadout and its members' skill ids, failing wherever get_loadout_detail fails (no such loadout, a member whose
// skill is gone), without reading every member's skill.
struct LoadoutMembers {
    LoadoutRecord loadout;
    std::vector<std::string> skill_ids;
};
Result<LoadoutMembers> loadout_members(Connection& conn, std::string_view loadout_id);

Result<LoadoutDetail> create_loadout(Connection& conn, const CreateLoadoutRequest& request);
Result<LoadoutDetail> create_loadout_with_source(Connection& conn, std::string_view name,
                                                 const std::optional<std::string>& icon,
                                                 const std::vector<std::string>& skill_ids,
                                                 const std::optional<std::string>& source,
                                                 const std::optional<std::string>& scenario_goal,
                                                 const std::optional<std::string>& analysis_id);
// The sort order after every loadout's.
Result<int64_t> next_loadout_sort_order(Connection& conn);
// Writes the loadout's row as given (its member count and names aside) and its members at positions 0, 1, ...
Result<void> insert_loadout(Connection& conn, const LoadoutRecord& loadout, const std::vector<std::string>& skill_ids);

Result<LoadoutDetail> update_loadout(Connection& conn, const UpdateLoadoutRequest& request);
Result<LoadoutDetail> duplicate_loadout(Connection& conn, std::string_view loadout_id);
// The loadout's members, then the loadout; an unknown id changes nothing and is no failure.
Result<void> delete_loadout(Connection& conn, std::string_view loadout_id);
Result<LoadoutDetail> add_skill_to_loadout(Connection& conn, std::string_view loadout_id, std::string_view skill_id);
Result<LoadoutDetail> remove_skill_from_loadout(Connection& conn, std::string_view loadout_id,
                                                std::string_view skill_id);
Result<LoadoutDetail> move_loadout_skill(Connection& conn, std::string_view loadout_id, std::string_view skill_id,
                                         MoveDirection direction);
// Appends members to an AI-generated loadout and records the analysis that asked for them; never removes one.
Result<LoadoutDetail> update_generated_loadout_members(Connection& conn, std::string_view loadout_id,
                                                       const std::vector<std::string>& skill_ids,
                                                       std::string_view analysis_id);

Result<std::string> normalize_name(std::string_view name);

}  // namespace dornavelt::services::loadouts
