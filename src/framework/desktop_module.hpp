#pragma once

// The desktop front end and its tray live in a module of their own, loaded only when a window opens, so that the
// program without a window (--serve) loads no GTK, WebKitGTK or AppIndicator library. The module uses the program's
// own framework and core, which the program exports to it.

#include <expected>
#include <memory>
#include <string>

#include "framework/desktop/gtk_frontend.hpp"
#include "framework/frontend.hpp"
#include "framework/tray.hpp"

namespace dornavelt::framework {

struct Desktop {
    std::unique_ptr<Frontend> frontend;
    std::shared_ptr<TrayHost> tray;
};

// The module's file name, and where it is looked for: beside the program (a build folder), then in ../lib/dornavelt
// from the program's folder (an installed program).
inline constexpr const char* kDesktopModuleFile = "dornavelt-desktop.so";
inline constexpr const char* kInstalledModuleFolder = "../lib/dornavelt";

// The module's one entry point, by this name, fills `out`.
inline constexpr const char* kDesktopEntryName = "dornavelt_make_desktop";
using DesktopEntry = void (*)(const GtkFrontend::Options& options, Desktop& out);

// Loads the module (once; it stays loaded) and makes the desktop front end and tray; the error says what was missing.
std::expected<Desktop, std::string> load_desktop(const GtkFrontend::Options& options);

}  // namespace dornavelt::framework
