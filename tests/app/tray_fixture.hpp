/*
 * Plays the desktop's part in tray tests: add_icon files the first menu and the click handler
 * under the icon's id, and later menus arrive through set_menu. A test reads the menus directly
 * and calls a stored handler to act as a click.
 */
#pragma once

// A tray host that keeps each icon's menu, as the front ends' hosts do; register it with
// RecordingAppHandle::manage<framework::TrayHost>.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "framework/tray.hpp"

namespace dornavelt::testing {

class RecordingTrayHost final : public framework::TrayHost {
public:
    struct Icon final : framework::TrayIcon {
        std::expected<void, std::string> set_menu(Menu m) override {
            menu = std::move(m);
            // Counts replacements alone; the menu given to add_icon leaves it at 0.
            ++sets;
            return {};
        }
        Menu menu;
        int sets = 0;
    };
    std::expected<void, std::string> add_icon(framework::TrayIconOptions options) override {
        icons[options.id].menu = std::move(options.menu);
        // The id is still intact here, since just the menu and the handler are moved out of
        // options.
        handlers[options.id] = std::move(options.on_menu_event);
        return {};
    }
    framework::TrayIcon* find_icon(std::string_view id) override {
        auto it = icons.find(std::string(id));
        return it == icons.end() ? nullptr : &it->second;
    }
    std::map<std::string, Icon> icons;
    std::map<std::string, framework::MenuEventHandler> handlers;
};

}  // namespace dornavelt::testing
