/*
 * Stores accepted skill analyses as JSON text and reads back the best one for a locale. Writing
 * and reading both pass the locale through normalize_summary_locale, so the key written is the key
 * looked up; changing only one side would hide the rows already stored.
 */
#include "services/database/analyses.hpp"

#include "util/json_forms.hpp"
#include "services/database/locale.hpp"
#include "services/database/stored_json.hpp"
#include "util/clock.hpp"

namespace dornavelt::services::database {

Result<void> save_skill_analysis_snapshot(Connection& db, const SkillAnalysis& analysis) {
    // The stored JSON keeps the analysis's own locale text; only the key column is normalised.
    return execute(db,
                   "INSERT INTO skill_analysis_snapshots "
                   "(id, locale, taxonomy_version, analysis_json, accepted_at, created_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   analysis.analysis_id, normalize_summary_locale(analysis.locale), analysis.taxonomy_version,
                   to_json_text(analysis), now_rfc3339(), analysis.analyzed_at);
}

Result<std::optional<SkillAnalysis>> latest_skill_analysis_snapshot(Connection& db,
                                                                    std::optional<std::string_view> locale) {
    // Taxonomy version outranks recency: a version 3 analysis accepted yesterday wins over a
    // version 2 one accepted today.
    auto json = query_optional(db,
                               "SELECT analysis_json FROM skill_analysis_snapshots WHERE locale = ?1 "
                               "ORDER BY taxonomy_version DESC, accepted_at DESC LIMIT 1",
                               [](const Statement& row) { return row.column_text(0); },
                               normalize_summary_locale(locale));
    if (!json) return fail(json.error());
    // No row is an ordinary answer, kept apart from the query failure above and from JSON that
    // does not read below.
    if (!*json) return std::nullopt;
    return read_stored_json<SkillAnalysis>(**json);
}

}  // namespace dornavelt::services::database
