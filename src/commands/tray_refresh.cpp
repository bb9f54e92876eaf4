#include "commands/tray_refresh.hpp"

#include <cstdio>

#include "services/tray/actions.hpp"

namespace dornavelt::commands {

void refresh_tray_after_loadout_change(framework::AppHandle& app) {
    // Menus are native work of the main thread; a task's request waits there behind what was posted before it.
    app.dispatch([&app] {
        auto done = services::tray::refresh_tray_menu(app);
        if (!done) {
            std::fprintf(stderr, "Dornavelt tray refresh after loadout change failed: %s\n", done.error().c_str());
        }
    });
}

}  // namespace dornavelt::commands
