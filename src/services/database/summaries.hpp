#pragma once

#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "models/summary.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

// Written into every cached summary and required on every read: a summary of another layout is never returned.
inline constexpr std::string_view kSummarySchemaVersion = "skill-human-summary-v3";

// Stores the summary for the skill and the normalised locale, replacing an earlier one.
Result<void> save_skill_summary(Connection& db, std::string_view skill_id, std::optional<std::string_view> locale,
                                std::string_view skill_checksum, const SkillHumanSummary& summary);
// The join condition that finds the summary cached for a skills table named "s" under a summaries table named "m",
// with the normalised locale as ?1 and kSummarySchemaVersion as ?2.
inline constexpr std::string_view kCachedSummaryOfS =
    "m.skill_id = s.id AND m.locale = ?1 AND m.checksum = s.checksum AND m.schema_version = ?2";
// A cached summary in its stored form; none when it does not read.
std::optional<SkillHumanSummary> cached_summary_of_text(std::string_view stored);
// The summary stored for the skill, the normalised locale and this very checksum; none when the skill changed since.
// A stored summary that no longer reads is InvalidInput with the reader's text.
Result<std::optional<SkillHumanSummary>> read_cached_skill_summary(Connection& db, std::string_view skill_id,
                                                                   std::optional<std::string_view> locale,
                                                                   std::string_view skill_checksum);

}  // namespace dornavelt::services::database
