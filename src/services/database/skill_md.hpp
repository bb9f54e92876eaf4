#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dornavelt::services::database {

// Characters (not bytes) of SKILL.md that a skill record carries.
inline constexpr size_t kExcerptChars = 2200;

// The folder's SKILL.md as text; none when it is missing, unreadable, not a regular file or not UTF-8.
std::optional<std::string> read_skill_md(const std::filesystem::path& folder);
// The first kExcerptChars characters of SKILL.md, without a marker when cut; empty when it cannot be read.
std::string read_excerpt(const std::filesystem::path& folder);
// The slash commands that SKILL.md mentions; empty when it cannot be read.
std::vector<std::string> read_slash_commands(const std::filesystem::path& folder);

// Both of the above from a single read of the file.
struct SkillMdParts {
    std::string excerpt;
    std::vector<std::string> slash_commands;
};
SkillMdParts read_skill_md_parts(const std::filesystem::path& folder);

}  // namespace dornavelt::services::database
