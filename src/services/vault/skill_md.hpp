#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/library.hpp"
#include "models/loadouts.hpp"
#include "services/database/skills.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::vault {

class SkillMdCache;

// Characters (not bytes) of SKILL.md that a skill record carries.
inline constexpr size_t kExcerptChars = 2200;

// The folder's SKILL.md as text, read under the skill folder's link rule (skill_tree.hpp); none when it is missing,
// unreadable, a link that leads outside the folder, not a regular file or not UTF-8.
std::optional<std::string> read_skill_md(const std::filesystem::path& folder);
// The first kExcerptChars characters of SKILL.md, without a marker when cut; empty when it cannot be read.
std::string read_excerpt(const std::filesystem::path& folder);

// The excerpt and the slash commands that SKILL.md mentions, from a single read of the file; both empty when it
// cannot be read.
struct SkillMdParts {
    std::string excerpt;
    std::vector<std::string> slash_commands;
};
SkillMdParts read_skill_md_parts(const std::filesystem::path& folder);
// The same parts of a text already read.
SkillMdParts skill_md_parts(std::string_view text);

// Records from the database carry the stored columns only. For a record an answer shows, this fills the excerpt and
// slash commands from the SKILL.md in the skill's folder below the native Vault folder (never the stored vault_path
// text, which carries U+FFFD where the home folder's path is not UTF-8), through `kept`. Call it without the database
// lock: it reads files.
void add_skill_md_parts(SkillRecord& skill, const std::filesystem::path& vault, SkillMdCache& kept);
// The same from a fresh read, for an answer given once (an import's).
void add_skill_md_parts(SkillRecord& skill, const std::filesystem::path& vault);
// Every member's parts, read side by side on `helpers`.
void add_skill_md_parts(LoadoutDetail& loadout, const std::filesystem::path& vault, SkillMdCache& kept,
                        ParallelHelpers& helpers);
// The library's records as an answer shows them: each with its summary read and those parts filled, side by side on
// `helpers`.
std::vector<SkillRecord> completed_listing(std::vector<database::ListedSkill>&& listed,
                                           const std::filesystem::path& vault, SkillMdCache& kept,
                                           ParallelHelpers& helpers);

}  // namespace dornavelt::services::vault
