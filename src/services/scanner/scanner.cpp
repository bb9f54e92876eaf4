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

// Appends the candidates of one scanned path in the order the file system lists them.
Result<void> scan_one(const fs::path& path, std::vector<SkillCandidate>& out) {
    struct stat st {};
    if (!stat_follow(path, st)) return {};
    if (!S_ISDIR(st.st_mode)) return fail(AppError::not_directory(path_to_text(path)));
    const std::string root = path_to_text(path);
    if (holds_skill_md(path)) {
        auto candidate = candidate_from_path(path, root);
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
        auto candidate = candidate_from_path(entry, root);
        if (!candidate) return fail(candidate.error());
        out.push_back(std::move(*candidate));
    }
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

}  // namespace

Result<std::vector<SkillCandidate>> scan_skill_dirs_impl(const std::vector<fs::path>& paths) {
    std::vector<SkillCandidate> found;
    for (const auto& path : paths) {
        if (auto r = scan_one(path, found); !r) return fail(r.error());
    }
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const auto& c : found) keys.push_back(unicode_lower(c.name));
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<SkillCandidate> sorted;
    sorted.reserve(found.size());
    for (size_t i : order) sorted.push_back(std::move(found[i]));
    return sorted;
}

Result<SkillCandidate> candidate_from_path(const fs::path& folder, std::string source_root) {
    auto parsed = parser::parse_skill_dir(folder);
    if (!parsed) return fail(parsed.error());
    auto checksum = checksum::directory_checksum(folder);
    if (!checksum) return fail(checksum.error());
    SkillCandidate c;
    c.slug = std::move(parsed->slug);
    c.name = std::move(parsed->name);
    c.description = std::move(parsed->description);
    c.path = path_to_text(folder);
    c.source_root = std::move(source_root);
    c.skill_md_path = path_to_text(folder / "SKILL.md");
    c.checksum = std::move(*checksum);
    c.skill_md_excerpt = std::move(parsed->preview);
    return c;
}

}  // namespace dornavelt::services::scanner
