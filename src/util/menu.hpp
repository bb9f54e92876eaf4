#pragma once

// A menu as plain data, built anywhere and handed whole to whatever draws it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "util/enum_text.hpp"

namespace dornavelt {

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

template <>
struct EnumTexts<MenuEntryKind> {
    static constexpr std::array<std::string_view, 3> texts = {"item", "separator", "submenu"};
};

}  // namespace dornavelt
