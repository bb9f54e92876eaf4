/*
 * Walks a package folder with an explicit stack instead of recursion and accepts exactly one
 * SKILL.md. The walk goes on after a hit, because a second one has to turn the answer into an
 * error.
 */
#include "services/market/skill_root.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "services/market/package_limits.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::market {

namespace fs = std::filesystem;

Result<fs::path> locate_single_skill_root(const fs::path& folder) {
    std::vector<fs::path> roots;
    std::vector<std::pair<fs::path, int>> pending{{folder, 0}};
    while (!pending.empty()) {
        auto [dir, depth] = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An error on opening or advancing ends this folder only; folders still on the stack are
        // searched.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            // Gives the type of the link itself, so a link matches neither branch below and cannot
            // lead the walk in circles.
            const fs::file_type type = it->symlink_status(type_ec).type();
            if (type_ec) continue;
            if (type == fs::file_type::regular && it->path().filename() == "SKILL.md") {
                roots.push_back(dir);
            } else if (type == fs::file_type::directory && depth + 1 < kSkillSearchDepth) {
                // With the limit at 6, folders of depth 0 to 5 are read, so the deepest SKILL.md
                // found is an entry of depth 6.
                pending.emplace_back(it->path(), depth + 1);
            }
        }
    }
    if (roots.empty()) return fail(AppError::not_skill(path_to_text(folder)));
    if (roots.size() > 1) {
        return fail(AppError::invalid_input(
            "Skill package contains multiple SKILL.md files; choose a specific skill source"));
    }
    return std::move(roots.front());
}

}  // namespace dornavelt::services::market
