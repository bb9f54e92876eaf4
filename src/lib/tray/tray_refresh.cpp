#include "lib/tray/tray_refresh.hpp"

#include <cstdio>

#include "lib/tray/actions.hpp"

namespace dornavelt::app_tray {

void TrayRefreshAfterLoadoutChange::loadouts_changed(framework::AppHandle& app) {
    // In order with the tray's own rebuilds: at once for an inline command, queued behind it for a task.
    app.run_serial([&app] {
        auto done = refresh_tray_menu(app);
        if (!done) {
            std::fprintf(stderr, "Dornavelt tray refresh after loadout change failed: %s\n", done.error().c_str());
        }
    });
}

}  // namespace dornavelt::app_tray
