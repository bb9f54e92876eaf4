#include "services/scanner/scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <system_error>

#include "services/checksum/checksum.hpp"
#include "services/parser/parser.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace dornavelt::services::scanner {
namespace fs = std::filesystem;
namespace {

bool stat_follow(const fs::path& p, struct stat& st) { return stat(p.c_str(), &st) == 0; }

bool holds_skill_md(const fs::path& folder) {
    struct stat st {};
    return stat_follow(folder / "SKILL.md", st);
}

SkillCandidate candidate_of(const fs::path& folder, std::string source_root, const SkillSource& source) {
    SkillCandidate c;
    c.slug = source.parsed.slug;
    c.name = source.parsed.name;
    c.description = source.parsed.description;
    c.path = path_to_text(folder);
    c.source_root = std::move(source_root);
    c.skill_md_path = path_to_text(folder / "SKILL.md");
    c.checksum = source.checksum;
    c.skill_md_excerpt = source.parsed.preview;
    return c;
}

Result<ScannedSkill> scanned_skill(const fs::path& folder, const std::string& source_root) {
    auto source = read_skill_source(folder);
    if (!source) return fail(source.error());
    SkillCandidate candidate = candidate_of(folder, source_root, *source);
    return ScannedSkill{folder, std::move(candidate), std::move(*source)};
}

// Appends the candidates of one scanned path in the order the file system lists them.
Result<void> scan_one(const fs::path& path, std::vector<ScannedSkill>& out) {
    struct stat st {};
    if (!stat_follow(path, st)) return {};
    if (!S_ISDIR(st.st_mode)) return fail(AppError::not_directory(path_to_text(path)));
    const std::string root = path_to_text(path);
    if (holds_skill_md(path)) {
        auto candidate = scanned_skill(path, root);
        if (!candidate) return fail(candidate.error());
        out.push_back(std::move(*candidate));
        return {};
    }
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        struct stat entry_st {};
        if (!stat_follow(entry, entry_st) || !S_ISDIR(entry_st.st_mode) || !holds_skill_md(entry)) continue;
        auto candidate = scanned_skill(entry, root);
        if (!candidate) return fail(candidate.error());
        out.push_back(std::move(*candidate));
    }
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace

Result<std::vector<ScannedSkill>> scan_skills(const std::vector<fs::path>& paths) {
    std::vector<ScannedSkill> found;
    for (const auto& path : paths) {
        if (auto r = scan_one(path, found); !r) return fail(r.error());
    }
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const auto& s : found) keys.push_back(unicode_lower(s.candidate.name));
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<ScannedSkill> sorted;
    sorted.reserve(found.size());
    for (size_t i : order) sorted.push_back(std::move(found[i]));
    return sorted;
}

Result<std::vector<SkillCandidate>> scan_skill_dirs_impl(const std::vector<fs::path>& paths) {
    auto found = scan_skills(paths);
    if (!found) return fail(found.error());
    std::vector<SkillCandidate> candidates;
    candidates.reserve(found->size());
    for (auto& s : *found) candidates.push_back(std::move(s.candidate));
    return candidates;
}

Result<SkillSource> read_skill_source(const fs::path& folder) {
    auto parsed = parser::parse_skill_dir(folder);
    if (!parsed) return fail(parsed.error());
    auto checksum = checksum::directory_checksum(folder);
    if (!checksum) return fail(checksum.error());
    return SkillSource{std::move(*parsed), std::move(*checksum)};
}

}  // namespace dornavelt::services::scanner
