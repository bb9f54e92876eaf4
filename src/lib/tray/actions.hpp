#pragma once

// What the tray menu's items do, and keeping the icon's menu up to date.

#include <expected>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "framework/app_handle.hpp"
#include "models/deployment.hpp"
#include "models/enums.hpp"
#include "util/menu.hpp"

namespace dornavelt::app_tray {

inline constexpr std::string_view kTrayIconId = "dornavelt";
inline constexpr std::string_view kDeploymentChangedEvent = "dornavelt://deployment-changed";

// A tray failure as the one line of text it shows: an AppError's message or the framework's own text.
using TrayResult = std::expected<void, std::string>;

struct TrayDeploymentChangedPayload {
    std::string action;  // "sync_loadout" or "clear_agent"
    AgentId agent_id = AgentId::Claude;
    DeploymentResult result;
};

template <class F>
constexpr void describe(TrayDeploymentChangedPayload*, F&& field) {
    using R = TrayDeploymentChangedPayload;
    field("action", &R::action);
    field("agentId", &R::agent_id);
    field("result", &R::result);
}

// What an item identifier asks for; anything unrecognised does nothing.
struct MenuAction {
    enum class Kind { Nothing, Quit, Refresh, Show, Sync, Clear };
    Kind kind = Kind::Nothing;
    AgentId agent = AgentId::Claude;  // Sync and Clear
    std::string loadout_id;           // Sync

    bool operator==(const MenuAction&) const = default;
};

MenuAction menu_action(std::string_view item_id);

// Creates the tray icon with a freshly built menu; on the main thread, once, from the set-up hook.
TrayResult setup_tray(framework::AppHandle& app);

// Carries out the item's action; doing nothing is success. Quit and Show on the main thread, the others on the serial
// worker; the caller holds no lock.
TrayResult handle_menu_event(framework::AppHandle& app, std::string_view item_id);

// The icon's menu-event handler, on the main thread: runs the action where it belongs (Sync, Clear and Refresh queued
// on the serial worker); on failure writes "Dornavelt tray menu error: {}" and rebuilds once, silently.
void on_menu_event(framework::AppHandle& app, const std::string& item_id);

// Takes the database lock only to read the snapshot, then builds the menu.
Result<Menu> build_tray_menu(framework::AppHandle& app);

// Builds a fresh menu on the calling thread (the serial worker), then hands it to the icon on the main thread; without
// a tray host there is nothing to do. The caller holds no lock.
TrayResult refresh_tray_menu(framework::AppHandle& app);

}  // namespace dornavelt::app_tray
