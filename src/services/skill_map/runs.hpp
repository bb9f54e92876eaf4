#pragma once

// The Skill Map, AI loadout organisation and one skill's summary as whole runs: read under the lock, ask the analysis
// service with the lock let go, then store under the lock again. A run's failure is the text the page shows.

#include <expected>
#include <optional>
#include <string>

#include "models/online.hpp"
#include "models/summary.hpp"
#include "services/http/service_run.hpp"
#include "services/vault/skill_md_cache.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::skill_map {

using RunContext = http::ServiceRunContext;

// The service's map of the library; a map worth keeping is filed under its own locale and answered as it came.
std::expected<SkillAnalysis, std::string> analyze_and_keep(const RunContext& context,
                                                           std::optional<std::string> locale);

// Loadouts organised for the library: answered at once when nothing changed or nothing needs organising, else the
// service's plan applied to the database as it is then, with the skill records of the read; the loadouts' members
// carry their SKILL.md parts through `skill_md`, read side by side on `helpers`.
std::expected<GeneratedLoadoutsResult, std::string> organize_loadouts(const RunContext& context,
                                                                      vault::SkillMdCache& skill_md,
                                                                      ParallelHelpers& helpers,
                                                                      std::optional<std::string> locale);

// A new summary of one skill from its SKILL.md, stored under the checksum the skill had when it was read.
std::expected<SkillHumanSummary, std::string> refresh_summary(const RunContext& context, const std::string& skill_id,
                                                              std::optional<std::string> locale);

}  // namespace dornavelt::services::skill_map
