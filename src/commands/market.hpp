#pragma once

// The two read commands of the online directory. Both wait for the network without the database lock and take it
// once afterwards for the listings' local status.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_result.hpp"
#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/database/sqlite.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// Registry failures come back as a source error beside no items; only a short query, the lock or a local-status
// lookup fail the command.
CommandResult<MarketSearchResponse> search_market_skills(std::string query, std::optional<uint64_t> limit,
                                                         AppState& state);
// A ClawHub listing is read again from the registry by owner and slug; a directory listing through its snapshot.
CommandResult<MarketSkillDetail> get_market_skill_detail(MarketSkill skill, AppState& state);

// Refuses a listing of any source but the two known ones with "Unsupported market source: {source}".
CommandResult<void> check_market_source(const MarketSkill& skill);

// "installed" when an origin of that source and remote id is recorded, else "name_conflict" when a library skill
// has the slug, else "available". The caller holds the database lock.
Result<std::string> market_local_status(services::database::Connection& db, const MarketSkill& skill);

}  // namespace dornavelt::commands
