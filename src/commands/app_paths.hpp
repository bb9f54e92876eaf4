#pragma once

#include "commands/command_result.hpp"
#include "models/library.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

// The application state's three folders as texts. Takes no lock: the fields never change.
CommandResult<AppPaths> get_app_paths(AppState& state);

}  // namespace dornavelt::commands
