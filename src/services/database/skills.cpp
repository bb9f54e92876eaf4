/*
 * Reads and writes the skills table and lists skills with their cached summaries. Full records are
 * built by skill_from_row, which takes columns by position, so kSelectSkills and kSkillColumnsOfS
 * must keep the same order. Listing with summaries has two steps:
 * list_skills_with_stored_summaries needs the connection and leaves each summary as stored text,
 * and with_cached_summary reads that text without it. list_skills_for_locale runs both in turn.
 */
#include "services/database/skills.hpp"

#include "services/database/locale.hpp"
#include "services/database/summaries.hpp"

namespace dornavelt::services::database {

namespace {

constexpr std::string_view kSelectSkills =
    "SELECT id, slug, name, description, vault_path, checksum, created_at, updated_at FROM skills";
// The index idx_skills_lower_name is built on this same expression, so a change here loses its
// help. SQLite's built-in lower() folds ASCII letters only, and names equal under it come in no
// promised order.
constexpr std::string_view kLibraryOrder = " ORDER BY lower(name) ASC";

// The only varying part of the lookup, taken from a closed set.
constexpr std::string_view column_of(SkillLookupField field) {
    switch (field) {
        case SkillLookupField::Id: return "id";
        case SkillLookupField::Slug: return "slug";
        case SkillLookupField::Checksum: return "checksum";
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator.
    return "id";
}

}  // namespace

Result<SkillRecord> skill_from_row(const Statement& row, int first) {
    SkillRecord skill;
    // Destinations in select order: entry i receives column first + i. With first = 0, the
    // checksum comes from column 5.
    std::string* const fields[] = {&skill.id,       &skill.slug,     &skill.name,       &skill.description,
                                   &skill.vault_path, &skill.checksum, &skill.created_at, &skill.updated_at};
    for (int i = 0; i < 8; ++i) {
        auto text = row.column_text(first + i);
        if (!text) return fail(text.error());
        *fields[i] = std::move(*text);
    }
    return skill;
}

Result<void> insert_skill(Connection& db, const SkillRecord& skill) {
    return execute(db,
                   "INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   skill.id, skill.slug, skill.name, skill.description, skill.vault_path, skill.checksum,
                   skill.created_at, skill.updated_at);
}

// Matches on the id, which is itself not changed. An id without a row updates nothing and is not
// reported as a failure here.
Result<void> update_skill(Connection& db, const SkillRecord& skill) {
    return execute(db,
                   "UPDATE skills SET slug = ?2, name = ?3, description = ?4, vault_path = ?5, checksum = ?6, "
                   "created_at = ?7, updated_at = ?8 WHERE id = ?1",
                   skill.id, skill.slug, skill.name, skill.description, skill.vault_path, skill.checksum,
                   skill.created_at, skill.updated_at);
}

Result<void> delete_skill(Connection& db, std::string_view skill_id) {
    return execute(db, "DELETE FROM skills WHERE id = ?1", skill_id);
}

Result<std::optional<SkillRecord>> find_skill_by_field(Connection& db, SkillLookupField field,
                                                       std::string_view value) {
    // Only the column name is spliced in; the value is bound as ?1. The table keeps ids and slugs
    // unique but not checksums, so among skills of equal checksum LIMIT 1 gives one, with no order
    // promised.
    const std::string sql = std::string(kSelectSkills) + " WHERE " + std::string(column_of(field)) + " = ?1 LIMIT 1";
    return query_optional(db, sql, [](const Statement& row) { return skill_from_row(row); }, value);
}

Result<SkillRecord> require_skill(Connection& db, std::string_view skill_id) {
    auto found = find_skill_by_field(db, SkillLookupField::Id, skill_id);
    if (!found) return fail(found.error());
    // The outer result tells whether the query ran, the inner optional whether a row matched; only
    // here does a missing skill become an error.
    if (!*found) return fail(skill_not_found(skill_id));
    return std::move(**found);
}

AppError skill_not_found(std::string_view skill_id) {
    return AppError::invalid_input("Skill not found: " + std::string(skill_id));
}

Result<std::vector<SkillRecord>> list_skills(Connection& db) {
    return query_all(db, std::string(kSelectSkills) + std::string(kLibraryOrder),
                     [](const Statement& row) { return skill_from_row(row); });
}

Result<std::vector<SkillKeys>> list_skill_keys(Connection& db) {
    // Shares kLibraryOrder with list_skills and leaves out the longer columns that comparing
    // deployed states does not need.
    const std::string sql = "SELECT id, slug, checksum FROM skills" + std::string(kLibraryOrder);
    return query_all(db, sql, [](const Statement& row) -> Result<SkillKeys> {
        SkillKeys keys;
        std::string* const fields[] = {&keys.id, &keys.slug, &keys.checksum};
        for (int i = 0; i < 3; ++i) {
            auto text = row.column_text(i);
            if (!text) return fail(text.error());
            *fields[i] = std::move(*text);
        }
        return keys;
    });
}

// One statement for the whole list: a lookup per skill costs a read transaction each.
Result<std::vector<ListedSkill>> list_skills_with_stored_summaries(Connection& db,
                                                                   std::optional<std::string_view> locale) {
    // The LEFT JOIN keeps skills that have no cached summary, with NULL in the last column. The
    // locale and schema version bound below must follow the parameter order of kCachedSummaryOfS.
    const std::string sql = "SELECT " + std::string(kSkillColumnsOfS) +
                            ", m.summary_json FROM skills s LEFT JOIN skill_summaries m ON " +
                            std::string(kCachedSummaryOfS) + " ORDER BY lower(s.name) ASC";
    return query_all(
        db, sql,
        [](const Statement& row) -> Result<ListedSkill> {
            // Columns 0 to 7 are the skill, which puts summary_json at 8. Unlike the summary, a
            // skill column that does not read fails the whole list.
            auto skill = skill_from_row(row);
            if (!skill) return fail(skill.error());
            // A column that does not read is a broken cache entry: it costs this skill its summary, never the list.
            auto stored = row.column_optional_text(8);
            return ListedSkill{std::move(*skill), stored ? std::move(*stored) : std::nullopt};
        },
        normalize_summary_locale(locale), kSummarySchemaVersion);
}

SkillRecord with_cached_summary(ListedSkill&& listed) {
    // Without stored text the summary stays as the record was built. The argument is consumed: its
    // record is moved out on return.
    if (listed.stored_summary) listed.skill.summary = cached_summary_of_text(*listed.stored_summary);
    return std::move(listed.skill);
}

Result<std::vector<SkillRecord>> list_skills_for_locale(Connection& db, std::optional<std::string_view> locale) {
    auto listed = list_skills_with_stored_summaries(db, locale);
    if (!listed) return fail(listed.error());
    std::vector<SkillRecord> skills;
    skills.reserve(listed->size());
    // Each entry is moved, not copied, so `listed` holds only emptied records afterwards.
    for (auto& entry : *listed) skills.push_back(with_cached_summary(std::move(entry)));
    return skills;
}

}  // namespace dornavelt::services::database
