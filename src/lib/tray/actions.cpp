/*
 * Turns a click in the tray menu into work and keeps the icon's menu current. An item identifier
 * is parsed into a MenuAction, on_menu_event picks the thread for it, and handle_menu_event
 * carries it out there. Deployments and menu builds take the database lock inside a lambda, so it
 * is released before any event is sent or menu made. That order matters because a deployment ends
 * in a rebuild, which takes the same lock again.
 */
#include "lib/tray/actions.hpp"

#include <cstdio>
#include <vector>

#include "framework/tray.hpp"
#include "framework/window.hpp"
#include "lib/tray/tray_icon.hpp"
#include "lib/tray/tray_lock.hpp"
#include "services/deployments/run/run.hpp"
#include "services/tray/tray_menu.hpp"
#include "util/home_dir.hpp"

namespace dornavelt::app_tray {

namespace deployments = services::deployments;

namespace {

constexpr std::string_view kSyncPrefix = "sync_loadout:";
constexpr std::string_view kClearPrefix = "clear_agent:";

// The parts are views into the caller's text and must not outlive it. Empty parts are kept: "a::b"
// gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> split_at_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto end = text.find(':');
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return parts;
        text.remove_prefix(end + 1);
    }
}

void report_menu_error(const std::string& text) {
    std::fprintf(stderr, "Dornavelt tray menu error: %s\n", text.c_str());
}

// A missing main window counts as success, so no error is reported and no rebuild follows.
TrayResult show_main_window(framework::AppHandle& app) {
    framework::Window* window = app.find_window("main");
    if (!window) return {};
    window->show();
    window->focus();
    return {};
}

// Runs one tray deployment under the lock, then tells the page and rebuilds the menu.
TrayResult deploy(framework::AppHandle& app, const MenuAction& action) {
    // The lambda bounds the guard's lifetime: every return inside it, failed or not, gives the
    // lock back before the code below runs.
    Result<DeploymentResult> done = [&]() -> Result<DeploymentResult> {
        auto locked = lock_tray_db(app);
        if (!locked) return std::unexpected(std::move(locked.error()));
        auto home = home_dir();
        if (!home) return fail(AppError::missing_home_dir());
        const AppState& state = *locked->state;
        // handle_menu_event sends just Sync and Clear here, so whatever is not Sync is a clear.
        if (action.kind == MenuAction::Kind::Sync) {
            return deployments::sync_loadout_to_agent(*locked->connection, action.loadout_id, action.agent, *home,
                                                      state.vault_dir, state.backups_dir);
        }
        return deployments::clear_agent_deployment(*locked->connection, action.agent, *home, state.vault_dir,
                                                   state.backups_dir);
    }();  // the lock is released here
    if (!done) return std::unexpected(done.error().display());

    TrayDeploymentChangedPayload payload{action.kind == MenuAction::Kind::Sync ? "sync_loadout" : "clear_agent",
                                         action.agent, std::move(*done)};
    // A failed send returns before the rebuild although the deployment is already done;
    // on_menu_event then rebuilds the menu as part of its error path.
    if (auto sent = app.emit(kDeploymentChangedEvent, payload); !sent) return sent;
    return refresh_tray_menu(app);
}

}  // namespace

// Tries the fixed identifiers first, then the two prefixes. "sync_loadout:codex:abc" becomes Sync
// with agent Codex and loadout "abc"; "clear_agent:codex" becomes Clear with agent Codex.
MenuAction menu_action(std::string_view item_id) {
    using Kind = MenuAction::Kind;
    // Claude is a filler here, as these kinds do not use the agent.
    auto plain = [](Kind kind) { return MenuAction{kind, AgentId::Claude, {}}; };
    if (item_id == "quit") return plain(Kind::Quit);
    if (item_id == "refresh_tray") return plain(Kind::Refresh);
    if (item_id == "show_window") return plain(Kind::Show);
    if (item_id.starts_with(kSyncPrefix)) {
        auto parts = split_at_colons(item_id);
        // "sync_loadout:codex" has two parts and "sync_loadout:codex:" has an empty third, so both
        // come out as Nothing.
        if (parts.size() < 3 || parts[2].empty()) return {};
        auto agent = from_db<AgentId>(parts[1]);
        if (!agent) return {};
        return {Kind::Sync, *agent, std::string(parts[2])};
    }
    if (item_id.starts_with(kClearPrefix)) {
        // The whole remainder must be an agent's text, so "clear_agent:codex:x" is not recognised.
        auto agent = from_db<AgentId>(item_id.substr(kClearPrefix.size()));
        if (!agent) return {};
        return {Kind::Clear, *agent, {}};
    }
    return {};
}

TrayResult setup_tray(framework::AppHandle& app) {
    auto menu = build_tray_menu(app);
    if (!menu) return std::unexpected(menu.error().display());
    // Here a missing tray host is an error, while refresh_tray_menu takes it as nothing to do.
    auto* host = app.try_state<framework::TrayHost>();
    if (!host) return std::unexpected("this front end has no tray");
    return host->add_icon({
        .id = std::string(kTrayIconId),
        .tooltip = "Dornavelt",
        .icon_png = tray_icon_png(),
        .menu = std::move(*menu),
        .on_menu_event = [&app](const std::string& item_id) { on_menu_event(app, item_id); },
    });
}

TrayResult handle_menu_event(framework::AppHandle& app, std::string_view item_id) {
    MenuAction action = menu_action(item_id);
    switch (action.kind) {
        case MenuAction::Kind::Nothing: return {};
        case MenuAction::Kind::Quit: app.exit(0); return {};
        case MenuAction::Kind::Refresh: return refresh_tray_menu(app);
        case MenuAction::Kind::Show: return show_main_window(app);
        case MenuAction::Kind::Sync:
        case MenuAction::Kind::Clear: return deploy(app, action);
    }
    return {};
}

void on_menu_event(framework::AppHandle& app, const std::string& item_id) {
    // The identifier is captured by copy because a queued run may start after this function has
    // returned; the app is captured by reference and must outlive the queue.
    auto run = [&app, item_id] {
        auto done = handle_menu_event(app, item_id);
        if (done) return;
        report_menu_error(done.error());
        (void)refresh_tray_menu(app);
    };
    // Quitting and showing the window are the main loop's own work; the rest reads the database or changes files.
    const MenuAction::Kind kind = menu_action(item_id).kind;
    // The identifier is parsed here to choose the thread and again inside run. An unrecognised one
    // also goes to the serial worker, where it does nothing.
    if (kind == MenuAction::Kind::Quit || kind == MenuAction::Kind::Show) {
        run();
    } else {
        app.run_serial(std::move(run));
    }
}

Result<Menu> build_tray_menu(framework::AppHandle& app) {
    Result<services::tray::TraySnapshot> snapshot = [&]() -> Result<services::tray::TraySnapshot> {
        auto locked = lock_tray_db(app);
        if (!locked) return std::unexpected(std::move(locked.error()));
        auto home = home_dir();
        if (!home) return fail(AppError::missing_home_dir());
        return services::tray::read_tray_snapshot(*locked->connection, *home, locked->state->vault_dir,
                                                  locked->state->manifests, locked->state->helpers);
    }();  // the lock is released here, before any entry is made
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return services::tray::tray_menu(*snapshot);
}

TrayResult refresh_tray_menu(framework::AppHandle& app) {
    auto* host = app.try_state<framework::TrayHost>();
    // Checked before the build, so a front end without a tray costs no database read.
    if (!host) return {};
    auto menu = build_tray_menu(app);
    if (!menu) return std::unexpected(menu.error().display());
    // The host's menus are native work of the main thread.
    app.dispatch([host, menu = std::move(*menu)]() mutable {
        // The icon is looked up when the dispatched work runs, not when it is queued; if there is
        // none by then, the new menu is dropped.
        framework::TrayIcon* icon = host->find_icon(kTrayIconId);
        if (!icon) return;
        if (auto shown = icon->set_menu(std::move(menu)); !shown) report_menu_error(shown.error());
    });
    // Success means the menu was built and handed over. A failure to set it can come later and is
    // written to standard error by the lambda itself.
    return {};
}

}  // namespace dornavelt::app_tray
