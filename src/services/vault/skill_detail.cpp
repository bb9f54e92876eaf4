#include "services/vault/skill_detail.hpp"

#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "services/parser/parser.hpp"
#include "services/vault/import.hpp"
#include "services/vault/skill_md.hpp"
#include "services/skill_tree/skill_tree.hpp"

namespace dornavelt::services::vault {

Result<SkillDetail> skill_detail_for_id(database::Connection& db, const std::filesystem::path& vault,
                                        std::string_view skill_id, std::optional<std::string_view> locale) {
    auto found = database::require_skill(db, skill_id);
    if (!found) return fail(found.error());
    SkillRecord skill = std::move(*found);
    auto read = skill_tree::read_skill_text(skill_folder(vault, skill), "SKILL.md");
    if (!read) return fail(read.error());
    if (!*read) return fail(AppError::not_skill(skill.vault_path));
    std::string& text = **read;
    auto parts = skill_md_parts(text);
    skill.skill_md_excerpt = std::move(parts.excerpt);
    skill.slash_commands = std::move(parts.slash_commands);
    SkillUsage usage = parser::parse_skill_usage(text);
    auto summary = database::read_cached_skill_summary(db, skill.id, locale, skill.checksum);
    if (!summary) return fail(summary.error());
    skill.summary = std::move(*summary);
    return SkillDetail{std::move(skill), std::move(usage), std::move(text)};
}

}  // namespace dornavelt::services::vault
