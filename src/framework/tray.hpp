#pragma once

// Tray icons with a native menu (util/menu.hpp), handed whole to the front end's tray host, which draws it; the host
// reports a selected item by its identifier.

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/menu.hpp"

namespace dornavelt::framework {

// Called on the main thread with the identifier of the selected item; it returns at once, leaving file work to the
// serial worker.
using MenuEventHandler = std::function<void(const std::string& item_id)>;

struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    std::string_view icon_png;  // the image's PNG bytes; they outlive the icon
    Menu menu;
    MenuEventHandler on_menu_event;
};

// A tray icon that a host keeps.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Replaces the whole menu; the error is the host's text.
    virtual std::expected<void, std::string> set_menu(Menu menu) = 0;
};

// What a front end offers for tray icons, found as managed state. Every member runs on the main thread.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Creates and keeps an icon; the error is the host's text.
    virtual std::expected<void, std::string> add_icon(TrayIconOptions options) = 0;
    // The icon with that identifier, or null.
    virtual TrayIcon* find_icon(std::string_view id) = 0;
};

}  // namespace dornavelt::framework
