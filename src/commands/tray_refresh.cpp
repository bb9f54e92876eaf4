#include "commands/tray_refresh.hpp"

namespace dornavelt::commands {

void refresh_tray_after_loadout_change(framework::AppHandle&) {
    // No tray icon exists in this build yet, so there is no menu to rebuild.
}

}  // namespace dornavelt::commands
