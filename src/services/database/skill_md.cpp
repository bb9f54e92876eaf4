/*
 * Reads a skill folder's SKILL.md and derives from it the excerpt and the slash commands a skill
 * record shows. The two helpers at the top work on text already read, so that read_skill_md_parts
 * can feed both from one read.
 */
#include "services/database/skill_md.hpp"

#include "services/parser/parser.hpp"
#include "util/text_file.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::database {

namespace {

std::string excerpt_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return std::string(utf8::take_chars(*text, kExcerptChars));
}

std::vector<std::string> slash_commands_of(const std::optional<std::string>& text) {
    if (!text) return {};
    return parser::parse_skill_usage(*text).slash_commands;
}

}  // namespace

std::optional<std::string> read_skill_md(const std::filesystem::path& folder) {
    // Each kind of read failure becomes "no text", so callers cannot tell a missing file from an
    // unreadable one.
    auto text = read_text_file(folder / "SKILL.md");
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string read_excerpt(const std::filesystem::path& folder) { return excerpt_of(read_skill_md(folder)); }

std::vector<std::string> read_slash_commands(const std::filesystem::path& folder) {
    return slash_commands_of(read_skill_md(folder));
}

SkillMdParts read_skill_md_parts(const std::filesystem::path& folder) {
    // Both parts come from the same text, so they agree even if the file changes meanwhile.
    const auto text = read_skill_md(folder);
    return SkillMdParts{excerpt_of(text), slash_commands_of(text)};
}

}  // namespace dornavelt::services::database
