#pragma once

// Installing a registry or directory listing: the step that puts an unpacked skill into the library with its origin.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_result.hpp"
#include "models/request_records.hpp"
#include "framework/app_handle.hpp"
#include "models/online.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// A listing of either source into the library: at once when the listing was installed before; else its detail (or
// directory snapshot) and package are fetched, unpacked under Staging beside the Vault and checked, the one skill
// folder in it installed by install_market_candidate, the package folder removed again, and the summary job started
// for a skill that is new to the library. No lock is held across a request, the unpacking or the copy.
CommandResult<MarketInstallResult> install_market_skill(MarketInstallRequest request, AppState& state,
                                                        framework::AppHandle& app);

// The staged skill folder into the library with the detail listing as its origin (`version` is the origin's): a
// library skill of the same content gets one more origin; a library skill of the listing's slug refuses the install;
// otherwise the folder is copied into the Vault and the skill and origin rows are committed together, the copy and
// the row going again when that fails. The database lock is never held across the checksum or the copy.
CommandResult<MarketInstallResult> install_market_candidate(AppState& state, const std::filesystem::path& staged_root,
                                                            const MarketSkillDetail& detail,
                                                            std::optional<std::string> version);

}  // namespace dornavelt::commands
