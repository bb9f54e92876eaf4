#pragma once

#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "models/request_records.hpp"
#include "models/deployment.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// Each takes the database lock for its whole work.
CommandResult<std::vector<TargetRecord>> list_targets(AppState& state);
CommandResult<TargetRecord> create_target(CreateTargetRequest request, AppState& state);
CommandResult<TargetRecord> update_target(UpdateTargetRequest request, AppState& state);
CommandResult<void> delete_target(std::string target_id, AppState& state);
// Shows the target's folder in the file manager; the lock stays held until the opener has ended.
CommandResult<void> open_target_folder(std::string target_id, AppState& state);

}  // namespace dornavelt::commands
