#pragma once

// Tray icons with a native menu. A menu is plain data, built anywhere and handed whole to the front end's tray host,
// which draws it; the host reports a selected item by its identifier.

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/enum_text.hpp"

namespace dornavelt::framework {

enum class MenuEntryKind { Item, Separator, Submenu };

// One entry of a menu. A separator has neither identifier nor text and is never enabled; only a submenu has
// children.
struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Item;
    std::string id;
    std::string text;
    bool enabled = false;
    std::vector<MenuEntry> children;

    bool operator==(const MenuEntry&) const = default;
};

template <class F>
constexpr void describe(MenuEntry*, F&& field) {
    field("kind", &MenuEntry::kind);
    field("id", &MenuEntry::id);
    field("text", &MenuEntry::text);
    field("enabled", &MenuEntry::enabled);
    field("children", &MenuEntry::children);
}

using Menu = std::vector<MenuEntry>;

// Called on the main thread with the identifier of the selected item.
using MenuEventHandler = std::function<void(const std::string& item_id)>;

struct TrayIconOptions {
    std::string id;
    std::string tooltip;
    std::string_view icon_png;  // the image's PNG bytes; they outlive the icon
    bool icon_is_template = false;  // a monochrome drawing the system may tint
    Menu menu;
    bool menu_on_left_click = false;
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

namespace dornavelt {

template <>
struct EnumTexts<framework::MenuEntryKind> {
    static constexpr std::array<std::string_view, 3> texts = {"item", "separator", "submenu"};
};

}  // namespace dornavelt
