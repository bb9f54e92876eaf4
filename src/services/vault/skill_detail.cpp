/*
 * Builds one skill's detail in two stages: the database reads under the lock, then the read and
 * parse of SKILL.md, which needs none. The stages meet in a StoredSkillDetail, which the first
 * fills and the second takes by value and moves into the answer. read_skill_detail chains them for
 * a caller that does not hold the lock and turns errors into text.
 */
#include "services/vault/skill_detail.hpp"

#include "services/database/lock.hpp"
#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "services/parser/parser.hpp"
#include "services/vault/import.hpp"
#include "services/vault/skill_md.hpp"
#include "services/skill_tree/skill_tree.hpp"

namespace dornavelt::services::vault {

Result<StoredSkillDetail> stored_skill_detail(database::Connection& db, std::string_view skill_id,
                                              std::optional<std::string_view> locale) {
    auto found = database::require_skill(db, skill_id);
    if (!found) return fail(found.error());
    // Read before `found` is moved from below, and stored unchecked: a failed summary read does
    // not fail this call.
    auto summary = database::read_cached_skill_summary(db, found->id, locale, found->checksum);
    return StoredSkillDetail{std::move(*found), std::move(summary)};
}

std::expected<SkillDetail, std::string> read_skill_detail(PoisonMutex<database::Connection>& db,
                                                          const std::filesystem::path& vault,
                                                          std::string_view skill_id,
                                                          std::optional<std::string_view> locale) {
    auto stored = database::with_locked_connection(
        db, [&](database::Connection& conn) { return stored_skill_detail(conn, skill_id, locale); });
    if (!stored) return std::unexpected(std::move(stored.error()));
    auto detail = skill_detail_of(std::move(*stored), vault);
    if (!detail) return std::unexpected(detail.error().display());
    return std::move(*detail);
}

Result<SkillDetail> skill_detail_of(StoredSkillDetail stored, const std::filesystem::path& vault) {
    SkillRecord& skill = stored.skill;
    auto read = skill_tree::read_skill_text(skill_folder(vault, skill), "SKILL.md");
    if (!read) return fail(read.error());
    if (!*read) return fail(AppError::not_skill(skill.vault_path));
    std::string& text = **read;
    auto parts = skill_md_parts(text);
    skill.skill_md_excerpt = std::move(parts.excerpt);
    skill.slash_commands = std::move(parts.slash_commands);
    SkillUsage usage = parser::parse_skill_usage(text);
    // Checked only here, so when SKILL.md is missing and the summary read failed too, the caller
    // gets the not_skill error.
    if (!stored.summary) return fail(stored.summary.error());
    skill.summary = std::move(*stored.summary);
    // `text` is moved out last, once the excerpt, commands and usage have been taken from it.
    return SkillDetail{std::move(skill), std::move(usage), std::move(text)};
}

}  // namespace dornavelt::services::vault
