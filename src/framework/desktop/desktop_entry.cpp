// The entry point of the desktop module (desktop_module.hpp); built into the module only.

#include "framework/desktop/appindicator_tray.hpp"
#include "framework/desktop/gtk_frontend.hpp"
#include "framework/desktop_module.hpp"

extern "C" __attribute__((visibility("default"))) void dornavelt_make_desktop(
    const dornavelt::framework::GtkFrontend::Options& options, dornavelt::framework::Desktop& out) {
    using namespace dornavelt::framework;
    auto tray = std::make_shared<AppIndicatorTray>();
    out.frontend = std::make_unique<GtkFrontend>(options);
    out.tray = std::move(tray);
}

// The program calls the entry point through this type.
[[maybe_unused]] static constexpr dornavelt::framework::DesktopEntry kEntryType = &dornavelt_make_desktop;
