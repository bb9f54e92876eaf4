/*
 * Moves skill origins between SkillOrigin values and rows of skill_origins. The SELECT list, the
 * INSERT's columns and values, and the pointer table in origin_from_row share one order of
 * fourteen columns, so a column added or moved has to change in each of them.
 */
#include "services/database/origins.hpp"

namespace dornavelt::services::database {

namespace {

Result<SkillOrigin> origin_from_row(const Statement& row) {
    SkillOrigin origin;
    // Columns in select order; 7 (version) and 11 (pinned) are read apart.
    std::string* const texts[] = {&origin.id,
                                  &origin.skill_id,
                                  &origin.source_id,
                                  &origin.remote_id,
                                  &origin.owner,
                                  &origin.slug,
                                  &origin.canonical_url,
                                  nullptr,
                                  &origin.installed_hash,
                                  &origin.security_status,
                                  &origin.signature_status,
                                  nullptr,
                                  &origin.installed_at,
                                  &origin.checked_at};
    // The index is both the position in the table and the column number, so the null entries must
    // stay to keep later fields aligned. The first column that does not read fails the whole row.
    for (int i = 0; i < 14; ++i) {
        if (texts[i] == nullptr) continue;
        auto text = row.column_text(i);
        if (!text) return fail(text.error());
        *texts[i] = std::move(*text);
    }
    // The one column here that may be NULL; column_text would refuse a NULL as a type mismatch.
    auto version = row.column_optional_text(7);
    if (!version) return fail(version.error());
    origin.version = std::move(*version);
    auto pinned = row.column_int64(11);
    if (!pinned) return fail(pinned.error());
    // Stored as 1 or 0 by insert_skill_origin; any other non-zero number also reads as pinned.
    origin.pinned = *pinned != 0;
    return origin;
}

}  // namespace

Result<std::optional<SkillOrigin>> find_skill_origin(Connection& db, std::string_view source_id,
                                                     std::string_view remote_id) {
    // The table's UNIQUE (source_id, remote_id) means that at most one row can match.
    return query_optional(db,
                          "SELECT id, skill_id, source_id, remote_id, owner, slug, canonical_url, version, "
                          "installed_hash, security_status, signature_status, pinned, installed_at, checked_at "
                          "FROM skill_origins WHERE source_id = ?1 AND remote_id = ?2 LIMIT 1",
                          origin_from_row, source_id, remote_id);
}

Result<void> insert_skill_origin(Connection& db, const SkillOrigin& origin) {
    // The values are bound by position, ?1 for the id up to ?14 for checked_at. The table allows
    // NULL only in version.
    return execute(db,
                   "INSERT INTO skill_origins (id, skill_id, source_id, remote_id, owner, slug, canonical_url, version, "
                   "installed_hash, security_status, signature_status, pinned, installed_at, checked_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                   origin.id, origin.skill_id, origin.source_id, origin.remote_id, origin.owner, origin.slug,
                   origin.canonical_url, origin.version, origin.installed_hash, origin.security_status,
                   origin.signature_status, origin.pinned ? 1 : 0, origin.installed_at, origin.checked_at);
}

}  // namespace dornavelt::services::database
