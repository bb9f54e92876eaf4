/*
 * Fetches the snapshot of a directory skill and combines it with a listing into a detail.
 * build_skills_sh_detail sends nothing itself: the snapshot must be fetched first, and comparing
 * ids makes sure that the two belong together.
 */
#include "services/market/skills_sh.hpp"

#include <nlohmann/json.hpp>

#include "services/market/listing.hpp"
#include "services/skill_map/client.hpp"

namespace dornavelt::services::market {

std::string_view last_path_component(std::string_view path) {
    std::string_view last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // "a/SKILL.md/." gives SKILL.md, and a path without a counted part gives an empty view.
        // ".." does count as a component.
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    return last;
}

Result<SkillsShSnapshot> fetch_skills_sh_snapshot(const http::HttpClient& client, std::string_view remote_id) {
    return skill_map::post_signed<SkillsShSnapshot>(client, "/api/v1/market/skills-sh/detail",
                                                    SkillMapLocale::from_desktop_locale("en-US"),
                                                    nlohmann::json{{"id", std::string(remote_id)}});
}

AppError no_snapshot_files(std::string_view id) {
    return AppError::not_skill("Public skills directory provided no files for " + std::string(id));
}

Result<MarketSkillDetail> build_skills_sh_detail(const MarketSkill& skill, const SkillsShSnapshot& snapshot) {
    // The ids are compared exactly, so a difference in letter case alone is already a mismatch.
    if (skill.source != market::kSkillsShSource || snapshot.id != skill.remote_id) {
        return fail(AppError::invalid_input("Public skills directory detail does not match the selected skill"));
    }
    // A missing list and an empty one are the same failure here.
    if (!snapshot.files || snapshot.files->empty()) {
        return fail(no_snapshot_files(snapshot.id));
    }
    const SkillsShFile* skill_md = nullptr;
    for (const auto& file : *snapshot.files) {
        // The first match in snapshot order wins at whatever depth: with "a/SKILL.md" listed
        // before "SKILL.md", the nested text is shown.
        if (last_path_component(file.path) == "SKILL.md") {
            skill_md = &file;
            break;
        }
    }
    if (skill_md == nullptr) return fail(AppError::not_skill(snapshot.id));

    MarketSkillDetail detail;
    detail.skill = skill;
    // Must follow the copy of the listing, which would otherwise put its own counts back.
    detail.skill.downloads = snapshot.installs;
    detail.skill.installs = snapshot.installs;
    detail.skill_md = skill_md->contents;
    return detail;
}

}  // namespace dornavelt::services::market
