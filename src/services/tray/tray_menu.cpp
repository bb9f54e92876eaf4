/*
 * Builds the tray menu in two stages. read_tray_snapshot gathers loadouts, recent syncs and each
 * agent's active state from the database, and tray_menu turns that snapshot into entries without
 * reading anything more. Per-agent values are matched to kTrayAgents by index, so position i must
 * mean the same agent in both stages.
 */
#include "services/tray/tray_menu.hpp"

#include <algorithm>

#include "services/deployments/primary_target.hpp"
#include "services/loadouts/loadouts.hpp"

namespace dornavelt::services::tray {

namespace {

// Only takes effect up to the number of rows read for the active loadouts, 100 at present; a
// larger value here would not bring in more history.
constexpr size_t kRecentHistoryWindow = 50;
constexpr size_t kRecentLimit = 5;
constexpr std::string_view kCheckMark = "\u2713 ";

// Differs from disabled_item in the fourth field alone: true here, false there.
MenuEntry item(std::string id, std::string text) {
    return {MenuEntryKind::Item, std::move(id), std::move(text), true, {}};
}
MenuEntry separator() { return {MenuEntryKind::Separator, {}, {}, false, {}}; }
MenuEntry submenu(std::string id, std::string text, Menu children) {
    return {MenuEntryKind::Submenu, std::move(id), std::move(text), true, std::move(children)};
}

std::string loadout_text(const LoadoutRecord& loadout) { return loadout.icon + " " + loadout.name; }

std::string status_text(const TrayAgent& agent, const ActiveLoadoutState& state) {
    return std::string(agent.shown_name) + ": " + active_label(state);
}

std::string id_text(const TrayAgent& agent) { return std::string(wire_text(agent.id)); }

MenuEntry recent_menu(const std::vector<LoadoutRecord>& recent) {
    Menu children;
    for (const auto& loadout : recent) children.push_back(disabled_item("recent:" + loadout.id, loadout_text(loadout)));
    // A placeholder keeps the submenu from being empty.
    if (children.empty()) children.push_back(disabled_item("recent:none", "No recent Loadouts"));
    return submenu("recent_loadouts", "Recent Loadouts", std::move(children));
}

}  // namespace

// Keeps the order of the rows, so newest-first rows give newest-first loadouts, and a repeated
// loadout stays at its first place: successful syncs of A, B, A, C give A, B, C. The records come
// from `loadouts`, so a renamed loadout appears under its present name.
std::vector<LoadoutRecord> recent_loadouts(std::span<const DeploymentHistoryRecord> rows,
                                           const std::vector<LoadoutRecord>& loadouts) {
    std::vector<LoadoutRecord> recent;
    for (const auto& row : rows) {
        if (recent.size() >= kRecentLimit) break;
        if (row.mode != DeploymentMode::LoadoutSync || row.status != DeploymentStatus::Success) continue;
        auto same_id = [&](const LoadoutRecord& l) { return l.id == row.subject_id; };
        if (std::ranges::any_of(recent, same_id)) continue;
        auto found = std::ranges::find_if(loadouts, same_id);
        // A loadout no longer in the list is passed over without using up one of the five places.
        if (found != loadouts.end()) recent.push_back(*found);
    }
    return recent;
}

Result<TraySnapshot> read_tray_snapshot(database::Connection& connection, const std::filesystem::path& home,
                                        const std::filesystem::path& vault, deployments::ManifestCache& manifests,
                                        ParallelHelpers& helpers) {
    TraySnapshot snapshot;
    auto loadouts = loadouts::list_loadouts(connection);
    if (!loadouts) return std::unexpected(std::move(loadouts.error()));
    snapshot.loadouts = std::move(*loadouts);

    // All target ids are collected before any state is read, so that one call can fetch the
    // statuses for every agent.
    std::array<std::string, kTrayAgents.size()> target_ids;
    for (size_t i = 0; i < kTrayAgents.size(); ++i) {
        auto target = deployments::primary_target_for_agent(connection, kTrayAgents[i].id, home);
        if (!target) return std::unexpected(std::move(target.error()));
        target_ids[i] = std::move(target->id);
    }
    auto seen = read_active_loadout_inputs(connection, vault, manifests, {target_ids.begin(), target_ids.end()},
                                           helpers);
    if (!seen) return std::unexpected(std::move(seen.error()));
    // The recent window is the head of the history read for the active loadouts: runs come in one total order.
    const std::span<const DeploymentHistoryRecord> history(seen->history);
    // first() must not be asked for more rows than there are, hence the minimum: 30 rows give 30,
    // 100 rows give 50.
    snapshot.recent =
        recent_loadouts(history.first(std::min<size_t>(history.size(), kRecentHistoryWindow)), snapshot.loadouts);
    for (size_t i = 0; i < kTrayAgents.size(); ++i) {
        // The inputs are passed on to be changed: loadout members read for one agent are reused
        // for the next.
        snapshot.active[i] = active_loadout_from(connection, kTrayAgents[i].id, target_ids[i], *seen);
    }
    return snapshot;
}

MenuEntry disabled_item(std::string id, std::string text) {
    return {MenuEntryKind::Item, std::move(id), std::move(text), false, {}};
}

MenuEntry agent_menu(const TrayAgent& agent, const std::vector<LoadoutRecord>& loadouts,
                     const ActiveLoadoutState& state) {
    Menu children;
    children.push_back(disabled_item("agent-status:" + id_text(agent), status_text(agent, state)));
    children.push_back(separator());
    for (const auto& loadout : loadouts) {
        // Compared by id, so a second loadout with the same name gets no check mark. The kind is
        // tested first because the id is filled for Active only.
        bool active = state.kind == ActiveLoadoutState::Kind::Active && state.loadout_id == loadout.id;
        // The entry id names both agent and loadout, since the same loadout is listed under every
        // agent and would otherwise repeat an id.
        children.push_back(item("sync_loadout:" + id_text(agent) + ":" + loadout.id,
                                std::string(active ? kCheckMark : "") + loadout_text(loadout)));
    }
    if (loadouts.empty()) children.push_back(disabled_item("empty-loadouts:" + id_text(agent), "No Loadouts yet"));
    return submenu("agent:" + id_text(agent), std::string(agent.shown_name), std::move(children));
}

// The order of the pushes is the order of the entries. For n agents there are 3n + 8 at the top
// level: a status line, a submenu and a clear item for each, plus four separators, three plain
// items and the recent submenu. Three agents would give 17.
Menu tray_menu(const TraySnapshot& snapshot) {
    Menu menu;
    menu.push_back(item("show_window", "Show Dornavelt"));
    menu.push_back(item("refresh_tray", "Refresh Menu"));
    menu.push_back(separator());
    for (size_t i = 0; i < kTrayAgents.size(); ++i) {
        const TrayAgent& agent = kTrayAgents[i];
        // Uses the same status text as the first line of the agent's submenu, so the two agree
        // within one menu.
        menu.push_back(disabled_item("status:" + id_text(agent), status_text(agent, snapshot.active[i])));
    }
    menu.push_back(separator());
    menu.push_back(recent_menu(snapshot.recent));
    for (size_t i = 0; i < kTrayAgents.size(); ++i) {
        menu.push_back(agent_menu(kTrayAgents[i], snapshot.loadouts, snapshot.active[i]));
    }
    menu.push_back(separator());
    // The clear items appear whatever the agent's state is, including None.
    for (const auto& agent : kTrayAgents) {
        menu.push_back(item("clear_agent:" + id_text(agent), "Clear " + std::string(agent.shown_name)));
    }
    menu.push_back(separator());
    menu.push_back(item("quit", "Quit"));
    return menu;
}

}  // namespace dornavelt::services::tray
