#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "models/summary.hpp"
#include "services/http/client.hpp"

namespace dornavelt::services::skill_map {

inline constexpr std::string_view kSummarizePath = "/api/v1/skills/summarize";

// The answer of the summary request; keys beside "summary" are skipped.
struct SkillSummaryResponse {
    SkillHumanSummary summary;
};

template <class F>
constexpr void describe(SkillSummaryResponse*, F&& field) {
    field("summary", &SkillSummaryResponse::summary);
}

constexpr std::string_view record_name(SkillSummaryResponse*) { return "SkillSummaryResponse"; }
constexpr auto required_keys(SkillSummaryResponse*) { return std::array<std::string_view, 1>{"summary"}; }

// Asks the service to summarise the skill from its stored record and the whole SKILL.md text. The summary comes back
// in the mapped locale, with a blank `generated_at` set to now and a blank `summary_version` to the current schema;
// everything else as the service wrote it. Reads no file and writes nothing.
Result<SkillHumanSummary> summarize_skill(const http::HttpClient& client, const SkillRecord& skill,
                                          std::string_view skill_md, std::optional<std::string_view> locale);

}  // namespace dornavelt::services::skill_map
