#include "services/scanner/scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <system_error>

#include "services/checksum/checksum.hpp"
#include "services/parser/parser.hpp"
#include "util/parallel.hpp"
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

// A folder to read, or the failure that ended the listing there. An entry of a listed folder is one only if it holds
// a SKILL.md, which is checked when it is read.
struct Found {
    fs::path folder;
    const std::string* root = nullptr;
    std::optional<AppError> failure;
    bool entry = false;
};

// Lists the skill folders of one scanned path in the order the file system gives them; a failure ends the listing.
// Returns false once a failure was listed.
bool list_one(const fs::path& path, const std::string& root, std::vector<Found>& out) {
    struct stat st {};
    if (!stat_follow(path, st)) return true;
    if (!S_ISDIR(st.st_mode)) {
        out.push_back({path, &root, AppError::not_directory(root)});
        return false;
    }
    if (holds_skill_md(path)) {
        out.push_back({path, &root, std::nullopt});
        return true;
    }
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        out.push_back({it->path(), &root, std::nullopt, true});
    }
    if (ec) {
        out.push_back({path, &root, AppError::io(ec.value())});
        return false;
    }
    return true;
}

}  // namespace

Result<std::vector<ScannedSkill>> scan_skills(const std::vector<fs::path>& paths, ParallelHelpers& helpers) {
    std::vector<std::string> roots;
    roots.reserve(paths.size());
    for (const auto& path : paths) roots.push_back(path_to_text(path));
    std::vector<Found> listed;
    for (size_t i = 0; i < paths.size() && list_one(paths[i], roots[i], listed); ++i) {
    }
    // Folders are checked and read side by side; the first failure in listing order is the answer, as if read one by
    // one. (A SKILL.md found below an entry also makes it a folder, links followed.)
    std::vector<std::optional<Result<SkillSource>>> sources(listed.size());
    helpers.run_in_parallel(listed.size(), [&](size_t i) {
        if (listed[i].failure || (listed[i].entry && !holds_skill_md(listed[i].folder))) return;
        sources[i] = read_skill_source(listed[i].folder);
    });
    std::vector<ScannedSkill> found;
    found.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].failure) return fail(std::move(*listed[i].failure));
        if (!sources[i]) continue;  // not a skill folder
        Result<SkillSource>& source = *sources[i];
        if (!source) return fail(std::move(source.error()));
        found.push_back(scanned_skill(std::move(listed[i].folder), *listed[i].root, std::move(*source)));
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

ScannedSkill scanned_skill(fs::path folder, std::string source_root, SkillSource source) {
    SkillCandidate candidate = candidate_of(folder, std::move(source_root), source);
    return {std::move(folder), std::move(candidate), std::move(source)};
}

Result<std::vector<SkillCandidate>> scan_skill_dirs_impl(const std::vector<fs::path>& paths,
                                                         ParallelHelpers& helpers) {
    auto found = scan_skills(paths, helpers);
    if (!found) return fail(found.error());
    std::vector<SkillCandidate> candidates;
    candidates.reserve(found->size());
    for (auto& s : *found) candidates.push_back(std::move(s.candidate));
    return candidates;
}

Result<SkillSource> read_skill_source(const fs::path& folder) {
    auto text = parser::read_skill_md(folder);
    if (!text) return fail(text.error());
    // The checksum takes SKILL.md from the text just read rather than reading the file again.
    auto checksum = checksum::directory_checksum(folder, {parser::kSkillMd, *text});
    if (!checksum) return fail(checksum.error());
    return SkillSource{parser::parse_skill_md(folder, *text), std::move(*checksum)};
}

}  // namespace dornavelt::services::scanner
