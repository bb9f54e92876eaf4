#pragma once

// Reading skill folders and SKILL.md text: name, description, slug, preview and usage. Forgiving by design: nothing
// in the content of a SKILL.md is an error.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"

namespace dornavelt::services::parser {

struct ParsedSkill {
    std::string slug;
    std::string name;
    std::string description;
    // The head of SKILL.md, stored as the skill's excerpt.
    std::string preview;
    SkillUsage usage;
};

template <class F>
constexpr void describe(ParsedSkill*, F&& field) {
    field("slug", &ParsedSkill::slug);
    field("name", &ParsedSkill::name);
    field("description", &ParsedSkill::description);
    field("preview", &ParsedSkill::preview);
    field("usage", &ParsedSkill::usage);
}

// The file that makes a folder a skill.
inline constexpr std::string_view kSkillMd = "SKILL.md";

inline constexpr size_t kPreviewChars = 2200;
inline constexpr std::string_view kDefaultSlug = "untitled-skill";

// Fails with MissingPath, NotDirectory, NotSkill (carrying the folder path) or Io.
Result<ParsedSkill> parse_skill_dir(const std::filesystem::path& dir);
// Its two steps: the text of the folder's SKILL.md (with those failures), and what it says; the folder's own name
// stands in for a missing name.
Result<std::string> read_skill_md(const std::filesystem::path& dir);
ParsedSkill parse_skill_md(const std::filesystem::path& dir, std::string_view text);

SkillUsage parse_skill_usage(std::string_view markdown);
// The slash commands alone, as parse_skill_usage finds them.
std::vector<std::string> parse_slash_commands(std::string_view markdown);

// Lower-cased ASCII letters and digits, one '-' per run of separators; never empty.
std::string slugify(std::string_view text);
// The same without the fallback: empty when nothing is left.
std::string slugify_core(std::string_view text);

// The bodies of the sections whose heading contains one of `keywords` (after ASCII lower-casing), in order.
std::vector<std::string> extract_sections(std::string_view markdown, const std::vector<std::string_view>& keywords);

std::string clean_scalar(std::string_view text);
std::string clean_list_line(std::string_view text);
// Appends `text` unless an equal text is already present.
void push_unique(std::vector<std::string>& list, std::string text);

}  // namespace dornavelt::services::parser
