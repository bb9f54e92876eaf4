/*
 * Declares the loadout commands, whose addresses the command table binds to page names and
 * argument keys. Parameter order is therefore part of that binding: the page's arguments first, in
 * the order of their keys, then the state, then the app handle where a change must be announced.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "models/request_records.hpp"
#include "framework/app_handle.hpp"
#include "models/enums.hpp"
#include "models/loadouts.hpp"
#include "state/app_state.hpp"

// The loadout commands. Each holds the connection for its whole database work; the seven that change loadouts tell the
// shell after a success (LoadoutChangeListener), once the connection is free again.
namespace dornavelt::commands {

CommandResult<std::vector<LoadoutRecord>> list_loadouts(AppState& state);
CommandResult<LoadoutDetail> get_loadout_detail(std::string loadout_id, AppState& state);
CommandResult<LoadoutDetail> create_loadout(CreateLoadoutRequest request, AppState& state, framework::AppHandle& app);
CommandResult<LoadoutDetail> update_loadout(UpdateLoadoutRequest request, AppState& state, framework::AppHandle& app);
// Success carries no value, so a caller can test the result but has nothing to read from it.
CommandResult<void> delete_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app);
CommandResult<LoadoutDetail> duplicate_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app);
// Both ids are plain strings, so swapping them here would still compile against the table while
// "loadoutId" filled the skill's place.
CommandResult<LoadoutDetail> add_skill_to_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                  framework::AppHandle& app);
CommandResult<LoadoutDetail> remove_skill_from_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                       framework::AppHandle& app);
CommandResult<LoadoutDetail> move_loadout_skill(std::string loadout_id, std::string skill_id, MoveDirection direction,
                                                AppState& state, framework::AppHandle& app);
// Takes no app handle, so it has no way to reach the listener.
CommandResult<LoadoutOrganizationStatus> get_loadout_organization_status(
    const std::optional<std::string>& locale, AppState& state);

}  // namespace dornavelt::commands
