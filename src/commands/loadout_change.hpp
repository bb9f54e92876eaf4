#pragma once

#include "framework/app_handle.hpp"

namespace dornavelt::commands {

// What the shell does once a command has changed loadouts (the tray rebuilds its menu), found as managed state;
// without one nothing follows a change. Called after the command has let the database lock go.
class LoadoutChangeListener {
public:
    virtual ~LoadoutChangeListener() = default;
    virtual void loadouts_changed(framework::AppHandle& app) = 0;
};

// Tells the application's listener, when it has one, that loadouts changed.
inline void notify_loadouts_changed(framework::AppHandle& app) {
    if (auto* listener = app.try_state<LoadoutChangeListener>()) listener->loadouts_changed(app);
}

}  // namespace dornavelt::commands
