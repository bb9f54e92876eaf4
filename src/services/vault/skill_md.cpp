/*
 * Fills skill records with the excerpt and slash commands of their SKILL.md. Text goes from
 * read_skill_md through skill_md_parts into a SkillMdParts, whose two fields then overwrite those
 * of the record; the overloads with `kept` ask the cache for the parts instead. The listing and
 * loadout versions run that step for their records in parallel, sharing one cache.
 */
#include "services/vault/skill_md.hpp"

#include "services/parser/parser.hpp"
#include "services/vault/import.hpp"
#include "services/vault/skill_md_cache.hpp"
#include "util/parallel.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::vault {

namespace {

SkillMdParts parts_of(const std::optional<std::string>& text) { return text ? skill_md_parts(*text) : SkillMdParts{}; }

void set_parts(SkillRecord& skill, SkillMdParts parts) {
    skill.skill_md_excerpt = std::move(parts.excerpt);
    skill.slash_commands = std::move(parts.slash_commands);
}

}  // namespace

std::optional<std::string> read_skill_md(const std::filesystem::path& folder) {
    auto text = skill_tree::read_skill_text(folder, "SKILL.md");
    // The error is dropped here, and the optional returned below may itself be empty, so callers
    // test one level only.
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string read_excerpt(const std::filesystem::path& folder) {
    auto text = read_skill_md(folder);
    return text ? std::string(utf8::take_chars(*text, kExcerptChars)) : std::string();
}

SkillMdParts read_skill_md_parts(const std::filesystem::path& folder) { return parts_of(read_skill_md(folder)); }

SkillMdParts skill_md_parts(std::string_view text) {
    // The commands come from the whole text, not the excerpt: in a file of 3000 characters, one
    // mentioned at character 2500 is still passed to the parser though the excerpt stops at 2200.
    return SkillMdParts{std::string(utf8::take_chars(text, kExcerptChars)), parser::parse_slash_commands(text)};
}

void add_skill_md_parts(SkillRecord& skill, const std::filesystem::path& vault, SkillMdCache& kept) {
    set_parts(skill, kept.parts(skill_folder(vault, skill)));
}

void add_skill_md_parts(SkillRecord& skill, const std::filesystem::path& vault) {
    set_parts(skill, read_skill_md_parts(skill_folder(vault, skill)));
}

// Each record's file and summary are its own, so they are read side by side.
std::vector<SkillRecord> completed_listing(std::vector<database::ListedSkill>&& listed,
                                           const std::filesystem::path& vault, SkillMdCache& kept,
                                           ParallelHelpers& helpers) {
    // Sized up front, so each index writes only its own slot and the order of `listed` is kept.
    std::vector<SkillRecord> skills(listed.size());
    helpers.run_in_parallel(listed.size(), [&](size_t i) {
        // Assigns the whole record, so it must come before the parts, which it would otherwise
        // overwrite.
        skills[i] = database::with_cached_summary(std::move(listed[i]));
        add_skill_md_parts(skills[i], vault, kept);
    });
    return skills;
}

void add_skill_md_parts(LoadoutDetail& loadout, const std::filesystem::path& vault, SkillMdCache& kept,
                        ParallelHelpers& helpers) {
    helpers.run_in_parallel(loadout.skills.size(),
                            [&](size_t i) { add_skill_md_parts(loadout.skills[i].skill, vault, kept); });
}

}  // namespace dornavelt::services::vault
