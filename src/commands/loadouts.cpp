#include "commands/loadouts.hpp"

#include "commands/db_lock.hpp"
#include "commands/loadout_change.hpp"
#include "services/vault/skill_md.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/loadouts/organization.hpp"

namespace dornavelt::commands {

namespace lo = services::loadouts;
using services::database::Connection;
using services::database::with_transaction;

namespace {

// A loadout as its answer shows it: each member with its excerpt and slash commands from the Vault.
Result<LoadoutDetail> shown(Result<LoadoutDetail> detail, const AppState& state) {
    if (detail) services::vault::add_skill_md_parts(*detail, state.vault_dir);
    return detail;
}

// As locked, then, only after a success, the shell's listener (the tray rebuild, which takes the lock itself).
template <class Work>
auto changing(AppState& state, framework::AppHandle& app, Work&& work) {
    auto answer = locked(state, std::forward<Work>(work));
    if (answer) notify_loadouts_changed(app);
    return answer;
}

}  // namespace

CommandResult<std::vector<LoadoutRecord>> list_loadouts(AppState& state) {
    return locked(state, [](Connection& conn) { return lo::list_loadouts(conn); });
}

CommandResult<LoadoutDetail> get_loadout_detail(std::string loadout_id, AppState& state) {
    return locked(state, [&](Connection& conn) { return shown(lo::get_loadout_detail(conn, loadout_id), state); });
}

CommandResult<LoadoutDetail> create_loadout(CreateLoadoutRequest request, AppState& state, framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) {
        return shown(with_transaction(conn, [&] { return lo::create_loadout(conn, request); }), state);
    });
}

CommandResult<LoadoutDetail> update_loadout(UpdateLoadoutRequest request, AppState& state, framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) { return shown(lo::update_loadout(conn, request), state); });
}

CommandResult<void> delete_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) { return lo::delete_loadout(conn, loadout_id); });
}

CommandResult<LoadoutDetail> duplicate_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) {
        return shown(with_transaction(conn, [&] { return lo::duplicate_loadout(conn, loadout_id); }), state);
    });
}

CommandResult<LoadoutDetail> add_skill_to_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                  framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) {
        return shown(lo::add_skill_to_loadout(conn, loadout_id, skill_id), state);
    });
}

CommandResult<LoadoutDetail> remove_skill_from_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                       framework::AppHandle& app) {
    return changing(state, app,
                    [&](Connection& conn) { return shown(lo::remove_skill_from_loadout(conn, loadout_id, skill_id), state); });
}

CommandResult<LoadoutDetail> move_loadout_skill(std::string loadout_id, std::string skill_id, MoveDirection direction,
                                                AppState& state, framework::AppHandle& app) {
    return changing(state, app, [&](Connection& conn) {
        return shown(lo::move_loadout_skill(conn, loadout_id, skill_id, direction), state);
    });
}

CommandResult<LoadoutOrganizationStatus> get_loadout_organization_status(std::optional<std::string> locale,
                                                                         AppState& state) {
    return locked(state, [&](Connection& conn) { return lo::loadout_organization_status(conn, std::move(locale)); });
}

}  // namespace dornavelt::commands
