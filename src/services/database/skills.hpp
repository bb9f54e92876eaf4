#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

// The columns a skill can be looked up by. Each names a fixed statement, so no caller text reaches the SQL.
enum class SkillLookupField { Id, Slug, Checksum };

// Stores the record's eight table columns; a duplicate id or slug fails on the table's constraints.
Result<void> insert_skill(Connection& db, const SkillRecord& skill);
// Rewrites the stored columns of the row of the record's id (its folder put back with new content).
Result<void> update_skill(Connection& db, const SkillRecord& skill);
// Deleting an unknown id succeeds. The foreign keys remove memberships, summaries, origins and deployment items.
Result<void> delete_skill(Connection& db, std::string_view skill_id);
// Records come back with their stored columns only; an answer that shows a record's excerpt and slash commands adds
// them from the Vault folder (add_skill_md_parts in services/vault/skill_md.hpp).

// The eight stored columns of a skills table named "s" in a query, in the order skill_from_row reads them.
inline constexpr std::string_view kSkillColumnsOfS =
    "s.id, s.slug, s.name, s.description, s.vault_path, s.checksum, s.created_at, s.updated_at";
// A record of the eight stored columns, read from column `first` on.
Result<SkillRecord> skill_from_row(const Statement& row, int first = 0);

// The first matching row, with no summary.
Result<std::optional<SkillRecord>> find_skill_by_field(Connection& db, SkillLookupField field, std::string_view value);
// The skill of that id, with no summary, or InvalidInput "Skill not found: {id}".
Result<SkillRecord> require_skill(Connection& db, std::string_view skill_id);
// InvalidInput "Skill not found: {id}".
AppError skill_not_found(std::string_view skill_id);
// Every skill ordered by SQLite's lower(name), with no summaries.
Result<std::vector<SkillRecord>> list_skills(Connection& db);
// What a deployed state of a skill is told by: its id, slug and checksum.
struct SkillKeys {
    std::string id;
    std::string slug;
    std::string checksum;
};
// Those of every skill, in list_skills' order.
Result<std::vector<SkillKeys>> list_skill_keys(Connection& db);
// The same list, each with its cached summary for the locale; a summary that cannot be read leaves that skill's
// summary null.
Result<std::vector<SkillRecord>> list_skills_for_locale(Connection& db, std::optional<std::string_view> locale);

// A skill of that list with its cached summary still as stored: reading thousands of summaries can then wait until
// the connection is let go, and be shared out.
struct ListedSkill {
    SkillRecord skill;
    std::optional<std::string> stored_summary;
};
Result<std::vector<ListedSkill>> list_skills_with_stored_summaries(Connection& db,
                                                                   std::optional<std::string_view> locale);
// The record with its summary read from the stored form.
SkillRecord with_cached_summary(ListedSkill&& listed);

}  // namespace dornavelt::services::database
