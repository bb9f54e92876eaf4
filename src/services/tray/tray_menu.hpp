#pragma once

// The tray menu as data: what one build reads under the database lock, and the 17 entries made from it afterwards.

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "models/loadouts.hpp"
#include "services/database/sqlite.hpp"
#include "services/tray/active_loadout.hpp"
#include "util/menu.hpp"

namespace dornavelt::services::tray {

// An agent of the tray, with the tray's own short name.
struct TrayAgent {
    AgentId id;
    std::string_view shown_name;
};

inline constexpr std::array<TrayAgent, 3> kTrayAgents = {{
    {AgentId::Claude, "Claude"},
    {AgentId::Codex, "Codex"},
    {AgentId::Gemini, "Gemini"},
}};

struct TraySnapshot {
    std::vector<LoadoutRecord> loadouts;  // as list_loadouts orders them
    std::vector<LoadoutRecord> recent;    // at most 5, newest first
    std::array<ActiveLoadoutState, kTrayAgents.size()> active;  // in the order of kTrayAgents
};

// The loadouts of the newest successful loadout syncs among `rows` (newest first), each once, deleted ones left out,
// at most 5.
std::vector<LoadoutRecord> recent_loadouts(std::span<const DeploymentHistoryRecord> rows,
                                           const std::vector<LoadoutRecord>& loadouts);

// Reads everything a build shows; the caller holds the database lock. Resolving the three agents' primary targets
// stores a global target for an agent that has none.
Result<TraySnapshot> read_tray_snapshot(database::Connection& connection, const std::filesystem::path& home,
                                        const std::filesystem::path& vault, deployments::ManifestCache& manifests,
                                        ParallelHelpers& helpers);

MenuEntry disabled_item(std::string id, std::string text);

// One agent's submenu: its status line, a separator, then a sync item per loadout (the active one marked "✓ ").
MenuEntry agent_menu(const TrayAgent& agent, const std::vector<LoadoutRecord>& loadouts,
                                const ActiveLoadoutState& state);

// The whole menu for a snapshot.
Menu tray_menu(const TraySnapshot& snapshot);

}  // namespace dornavelt::services::tray
