#pragma once

#include "framework/app_handle.hpp"

namespace dornavelt::commands {

// Rebuilds the tray menu after loadouts changed. It takes the database lock itself, so the caller must have let it
// go. A failure is only written to standard error; it never reaches the caller.
void refresh_tray_after_loadout_change(framework::AppHandle& app);

}  // namespace dornavelt::commands
