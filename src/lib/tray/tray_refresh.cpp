#include "lib/tray/tray_refresh.hpp"

#include <cstdio>

#include "lib/tray/actions.hpp"

namespace dornavelt::app_tray {

void TrayRefreshAfterLoadoutChange::loadouts_changed(framework::AppHandle& app) {
    // Menus are native work of the main thread; a task's request waits there behind what was posted before it.
    app.dispatch([&app] {
        auto done = refresh_tray_menu(app);
        if (!done) {
            std::fprintf(stderr, "Dornavelt tray refresh after loadout change failed: %s\n", done.error().c_str());
        }
    });
}

}  // namespace dornavelt::app_tray
