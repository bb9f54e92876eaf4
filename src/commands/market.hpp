#pragma once

// The commands of the online directory. None holds the database lock while it waits for the network.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_result.hpp"
#include "framework/app_handle.hpp"
#include "models/online.hpp"
#include "models/request_records.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// Registry failures come back as a source error beside no items; only a short query, the lock or a local-status
// lookup fail the command. The lock is taken once afterwards for the listings' local status.
CommandResult<MarketSearchResponse> search_market_skills(const std::string& query, std::optional<uint64_t> limit,
                                                         AppState& state);
// The listing's detail, then its local status under the lock.
CommandResult<MarketSkillDetail> get_market_skill_detail(const MarketSkill& skill, AppState& state);
// The install must let go of the lock between its steps (never holding it across a request, the unpacking or the
// copy), so its service takes it for each step; the summary job is started for a skill that is new to the library.
CommandResult<MarketInstallResult> install_market_skill(MarketInstallRequest request, AppState& state,
                                                        framework::AppHandle& app);

}  // namespace dornavelt::commands
