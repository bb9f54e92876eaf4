/*
 * Turns a skill folder on disk into a ParsedSkill in two steps. read_skill_md does the file system
 * work and is where failures arise; parse_skill_md works on the text and uses the path only for a
 * fallback name. parse_skill_dir chains the two and passes a failure of the first on unchanged.
 */
#include <sys/stat.h>

#include "services/parser/front_matter.hpp"
#include "services/parser/parser.hpp"
#include "util/paths.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::parser {

namespace {

// The folder's own name: the last component, where "." components and trailing slashes are no names and ".."
// leaves none; none too when it is not UTF-8.
std::optional<std::string> folder_name(const std::filesystem::path& dir) {
    std::string_view rest = dir.native();
    std::optional<std::string_view> last;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // Empty and "." components leave the earlier name in place, so "/skills/demo/./" gives
        // "demo".
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (!last || *last == ".." || !utf8::is_valid(*last)) return std::nullopt;
    return std::string(*last);
}

std::string preview_of(std::string_view text) {
    std::string preview(utf8::take_chars(text, kPreviewChars));
    // Both sizes are in bytes although the limit counts characters, so a smaller preview means
    // that text was cut off.
    if (preview.size() < text.size()) preview += "\n...";
    return preview;
}

}  // namespace

Result<std::string> read_skill_md(const std::filesystem::path& dir) {
    struct stat st;
    // stat follows links, so a link to a folder is accepted. Any stat failure, denied permission
    // included, is reported as a missing path.
    if (::stat(dir.c_str(), &st) != 0) return fail(AppError::missing_path(path_to_text(dir)));
    if (!S_ISDIR(st.st_mode)) return fail(AppError::not_directory(path_to_text(dir)));
    auto read = skill_tree::read_skill_text(dir, kSkillMd);
    if (!read) return fail(read.error());
    // A read can succeed and still hold no text; only that case is NotSkill, while a failed read
    // keeps its own error.
    if (!*read) return fail(AppError::not_skill(path_to_text(dir)));
    return std::move(**read);
}

ParsedSkill parse_skill_md(const std::filesystem::path& dir, std::string_view text) {
    FrontMatterFields fields;
    if (const auto matter = front_matter(text)) fields = read_front_matter_fields(*matter);
    ParsedSkill parsed;
    parsed.name = !fields.name.empty() ? std::move(fields.name)
                                       : folder_name(dir).value_or(std::string(kDefaultSlug));
    // Made from the name chosen above, so the folder's name shapes the slug only when the front
    // matter gives none.
    parsed.slug = slugify(parsed.name);
    parsed.description = std::move(fields.description);
    parsed.preview = preview_of(text);
    parsed.usage = parse_skill_usage(text);
    return parsed;
}

Result<ParsedSkill> parse_skill_dir(const std::filesystem::path& dir) {
    auto text = read_skill_md(dir);
    if (!text) return fail(text.error());
    return parse_skill_md(dir, *text);
}

}  // namespace dornavelt::services::parser
