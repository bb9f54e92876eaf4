/*
 * Turns the library's skills into a request for a category map and gets the map back. The skills
 * and the newest snapshot come from the database first; the snapshot is then cut down to skills
 * still present and sent along with the library. An empty library gets a locally made answer
 * instead. No state is shared between the functions, so what one reads reaches the next through
 * parameters.
 */
#include "services/skill_map/analysis.hpp"

#include <set>
#include <string>

#include "services/database/analyses.hpp"
#include "services/database/skills.hpp"
#include "services/skill_map/client.hpp"
#include "services/skill_map/payloads.hpp"
#include "util/clock.hpp"
#include "util/json_forms.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::skill_map {

Result<AnalysisInputs> read_analysis_inputs(database::Connection& conn, std::optional<std::string_view> locale) {
    auto skills = database::list_skills_for_locale(conn, locale);
    if (!skills) return fail(skills.error());
    auto newest = database::latest_skill_analysis_snapshot(conn, locale);
    if (!newest) return fail(newest.error());
    return AnalysisInputs{std::move(*skills), std::move(*newest)};
}

SkillAnalysis analysis_for_current_skills(const SkillAnalysis& analysis, const std::vector<SkillRecord>& skills) {
    std::set<std::string, std::less<>> slugs;
    // Slugs are copied into an ordered set once, so testing a member costs a set lookup rather
    // than a walk through the library.
    for (const SkillRecord& skill : skills) slugs.insert(skill.slug);

    // The total is the library's size, not the number of members kept. With library a, b, c and
    // categories X {a, d} and Y {d}, the result holds X {a}, drops Y and has a total of 3.
    SkillAnalysis current{analysis.analysis_id, analysis.taxonomy_version, analysis.locale, skills.size(), {},
                          analysis.analyzed_at};
    for (const CategoryResult& category : analysis.categories) {
        CategoryResult kept{category.id,          category.label,      category.icon, category.description,
                            category.semantic_fingerprint, category.confidence, {}};
        for (const SkillCategorized& member : category.skills) {
            if (slugs.contains(member.slug)) kept.skills.push_back(member);
        }
        if (!kept.skills.empty()) current.categories.push_back(std::move(kept));
    }
    return current;
}

bool is_kept_analysis(const SkillAnalysis& analysis) {
    return !trim(analysis.analysis_id).empty() && !analysis.categories.empty();
}

SkillAnalysis empty_library_analysis(SkillMapLocale locale, const std::optional<SkillAnalysis>& newest) {
    // The taxonomy version carries over from the newest snapshot, or is 0 without one. The empty
    // category list is what makes is_kept_analysis reject this answer.
    return SkillAnalysis{new_uuid_v4(), newest ? newest->taxonomy_version : 0, std::string(locale.text()), 0, {},
                         now_rfc3339()};
}

nlohmann::json analysis_request_body(SkillMapLocale locale, const std::vector<SkillRecord>& skills,
                                     const std::optional<SkillAnalysis>& newest) {
    nlohmann::json body = nlohmann::json::object();
    body["locale"] = std::string(locale.text());
    body["previous_analysis"] = newest ? to_value(analysis_for_current_skills(*newest, skills)) : nlohmann::json();
    body["skills"] = to_value(skill_payloads(skills));
    return body;
}

Result<SkillAnalysis> analyze_skill_map(const http::HttpClient& client, SkillMapLocale locale,
                                        const std::vector<SkillRecord>& skills,
                                        const std::optional<SkillAnalysis>& newest) {
    if (skills.empty()) return empty_library_analysis(locale, newest);
    return post_signed<SkillAnalysis>(client, kAnalyzePath, locale, analysis_request_body(locale, skills, newest));
}

}  // namespace dornavelt::services::skill_map
