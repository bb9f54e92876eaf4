#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "models/online.hpp"
#include "models/skill_map_locale.hpp"
#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"

// The Skill Map: the library grouped into categories by the analysis service.
namespace dornavelt::services::skill_map {

inline constexpr std::string_view kAnalyzePath = "/api/v1/skill-map/analyze";

// What a run reads, under one lock: the library for the locale and its newest snapshot.
struct AnalysisInputs {
    std::vector<SkillRecord> skills;
    std::optional<SkillAnalysis> newest;
};
Result<AnalysisInputs> read_analysis_inputs(database::Connection& conn, std::optional<std::string_view> locale);

// The map with every member whose slug (exactly) is no longer a library slug taken out, and every category left
// without members dropped; `total_skills` becomes the library's size.
SkillAnalysis analysis_for_current_skills(const SkillAnalysis& analysis, const std::vector<SkillRecord>& skills);

// An answer becomes a snapshot only with a non-blank id and at least one category.
bool is_kept_analysis(const SkillAnalysis& analysis);

// The answer for an empty library, made without asking the service; it is never kept.
SkillAnalysis empty_library_analysis(SkillMapLocale locale, const std::optional<SkillAnalysis>& newest);

// Every library skill in listing order, and the newest snapshot trimmed to them (null without one).
nlohmann::json analysis_request_body(SkillMapLocale locale, const std::vector<SkillRecord>& skills,
                                     const std::optional<SkillAnalysis>& newest);

// Asks the service to map the library (in listing order), sending the newest snapshot trimmed to it. An empty library
// is answered without a request. Takes no lock and touches no database.
Result<SkillAnalysis> analyze_skill_map(const http::HttpClient& client, SkillMapLocale locale,
                                        const std::vector<SkillRecord>& skills,
                                        const std::optional<SkillAnalysis>& newest);

}  // namespace dornavelt::services::skill_map
