#include "services/vault/skill_md.hpp"

#include "services/parser/parser.hpp"
#include "services/vault/import.hpp"
#include "util/parallel.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::vault {

namespace {

std::string excerpt_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return std::string(utf8::take_chars(*text, kExcerptChars));
}

std::vector<std::string> slash_commands_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return parser::parse_slash_commands(*text);
}

SkillMdParts parts_of(const std::optional<std::string>& text) {
    return SkillMdParts{excerpt_of(text), slash_commands_of(text)};
}

}  // namespace

std::optional<std::string> read_skill_md(const std::filesystem::path& folder) {
    auto text = skill_tree::read_skill_text(folder, "SKILL.md");
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string read_excerpt(const std::filesystem::path& folder) { return excerpt_of(read_skill_md(folder)); }

SkillMdParts read_skill_md_parts(const std::filesystem::path& folder) { return parts_of(read_skill_md(folder)); }

SkillMdParts skill_md_parts(std::string_view text) { return parts_of(std::string(text)); }

void add_skill_md_parts(SkillRecord& skill, const std::filesystem::path& vault) {
    auto parts = read_skill_md_parts(skill_folder(vault, skill));
    skill.skill_md_excerpt = std::move(parts.excerpt);
    skill.slash_commands = std::move(parts.slash_commands);
}

// Each record's file and summary are its own, so they are read side by side.
std::vector<SkillRecord> completed_listing(std::vector<database::ListedSkill>&& listed,
                                           const std::filesystem::path& vault) {
    std::vector<SkillRecord> skills(listed.size());
    run_in_parallel(listed.size(), [&](size_t i) {
        skills[i] = database::with_cached_summary(std::move(listed[i]));
        add_skill_md_parts(skills[i], vault);
    });
    return skills;
}

void add_skill_md_parts(LoadoutDetail& loadout, const std::filesystem::path& vault) {
    run_in_parallel(loadout.skills.size(), [&](size_t i) { add_skill_md_parts(loadout.skills[i].skill, vault); });
}

}  // namespace dornavelt::services::vault
