/*
 * Keeps human summaries of skills as JSON text in skill_summaries, addressed by skill and locale.
 * Saving and reading pass the locale through the same normalisation, so both arrive at the same
 * row. The checksum and schema version stored beside the text decide on reading whether it still
 * counts.
 */
#include "services/database/summaries.hpp"

#include "util/json_forms.hpp"
#include "services/database/locale.hpp"
#include "services/database/stored_json.hpp"
#include "util/clock.hpp"

namespace dornavelt::services::database {

Result<void> save_skill_summary(Connection& db, std::string_view skill_id, std::optional<std::string_view> locale,
                                std::string_view skill_checksum, const SkillHumanSummary& summary) {
    // The conflict target needs a unique index on (skill_id, locale), or SQLite refuses the
    // statement. After a save under checksum A and another under B, one row holds B, and a read
    // asking for A finds none.
    return execute(db,
                   "INSERT INTO skill_summaries "
                   "(skill_id, locale, checksum, schema_version, summary_json, generated_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                   "ON CONFLICT(skill_id, locale) DO UPDATE SET checksum = excluded.checksum, "
                   "schema_version = excluded.schema_version, summary_json = excluded.summary_json, "
                   "generated_at = excluded.generated_at, updated_at = excluded.updated_at",
                   skill_id, normalize_summary_locale(locale), skill_checksum, kSummarySchemaVersion,
                   to_json_text(summary), summary.generated_at, now_rfc3339());
}

// Drops the reader's error, whereas read_cached_skill_summary passes it on as InvalidInput.
std::optional<SkillHumanSummary> cached_summary_of_text(std::string_view stored) {
    auto summary = read_stored_json<SkillHumanSummary>(stored);
    if (!summary) return std::nullopt;
    return std::move(*summary);
}

Result<std::optional<SkillHumanSummary>> read_cached_skill_summary(Connection& db, std::string_view skill_id,
                                                                   std::optional<std::string_view> locale,
                                                                   std::string_view skill_checksum) {
    auto json = query_optional(
        db,
        "SELECT summary_json FROM skill_summaries "
        "WHERE skill_id = ?1 AND locale = ?2 AND checksum = ?3 AND schema_version = ?4 LIMIT 1",
        [](const Statement& row) { return row.column_text(0); }, skill_id, normalize_summary_locale(locale),
        skill_checksum, kSummarySchemaVersion);
    if (!json) return fail(json.error());
    // No row is a success without a value; a wrong checksum or version looks the same as a skill
    // never summarised.
    if (!*json) return std::nullopt;
    return read_stored_json<SkillHumanSummary>(**json);
}

}  // namespace dornavelt::services::database
