#pragma once

#include "commands/loadout_change.hpp"

namespace dornavelt::app_tray {

// Rebuilds the tray menu after loadouts changed, on the serial worker. A failure is only written to standard error; it
// never reaches the caller.
class TrayRefreshAfterLoadoutChange final : public commands::LoadoutChangeListener {
public:
    void loadouts_changed(framework::AppHandle& app) override;
};

}  // namespace dornavelt::app_tray
