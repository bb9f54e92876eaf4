#pragma once

#include <optional>
#include <string>

#include "commands/command_result.hpp"
#include "framework/app_handle.hpp"
#include "models/online.hpp"
#include "state/app_state.hpp"

// The Skill Map and AI loadout organisation. The two tasks hold the connection only for reading and for storing,
// never while the analysis service is asked.
namespace dornavelt::commands {

CommandResult<SkillAnalysis> analyze_skill_map(std::optional<std::string> locale, AppState& state);
// The newest snapshot of the locale, or null; no network.
CommandResult<std::optional<SkillAnalysis>> get_skill_analysis(std::optional<std::string> locale, AppState& state);
CommandResult<GeneratedLoadoutsResult> generate_loadouts(std::optional<std::string> locale, AppState& state,
                                                         framework::AppHandle& app);

}  // namespace dornavelt::commands
