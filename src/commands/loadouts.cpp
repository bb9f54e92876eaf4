/*
 * Runs the loadout commands against the shared database and completes their answers from the
 * Vault. A change goes through `changing`, which holds the lock around one transaction, and then
 * through `shown`. The resulting order is lock, commit, unlock, listener, Vault reading. Reads use
 * `locked` without a transaction or a listener call.
 */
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

// A loadout as its answer shows it: each member with its excerpt and slash commands from the Vault, read once the
// database lock is let go.
CommandResult<LoadoutDetail> shown(CommandResult<LoadoutDetail> detail, AppState& state) {
    // A failed answer skips the Vault and keeps its error text. A good one is completed in place,
    // in this function's own copy.
    if (detail) services::vault::add_skill_md_parts(*detail, state.vault_dir, state.skill_md, state.helpers);
    return detail;
}

// Under the lock, the command's writes in one transaction, so that they land together or not at all; then, only
// after a success, the shell's listener (the tray rebuild, which takes the lock itself).
template <class Work>
auto changing(AppState& state, framework::AppHandle& app, Work&& work) {
    // The transaction is nested inside the lock, so it has ended, either way, before another
    // command can get the connection.
    auto answer = locked(state, [&](Connection& conn) { return with_transaction(conn, [&] { return work(conn); }); });
    // Must stay outside `locked`: a listener that takes the lock itself would otherwise wait for
    // the lock its own caller holds. The test looks at success alone, so a call that succeeds
    // without altering a row still notifies. It works for `delete_loadout` too, whose success
    // carries no value.
    if (answer) notify_loadouts_changed(app);
    return answer;
}

}  // namespace

// Answers from the database alone; the records get no Vault excerpts.
CommandResult<std::vector<LoadoutRecord>> list_loadouts(AppState& state) {
    return locked(state, [](Connection& conn) { return lo::list_loadouts(conn); });
}

CommandResult<LoadoutDetail> get_loadout_detail(std::string loadout_id, AppState& state) {
    // `locked` is evaluated as an argument, so it has returned and freed the connection before the
    // body of `shown` starts reading files.
    return shown(locked(state, [&](Connection& conn) { return lo::get_loadout_detail(conn, loadout_id); }), state);
}

CommandResult<LoadoutDetail> create_loadout(CreateLoadoutRequest request, AppState& state, framework::AppHandle& app) {
    return shown(changing(state, app, [&](Connection& conn) { return lo::create_loadout(conn, request); }), state);
}

CommandResult<LoadoutDetail> update_loadout(UpdateLoadoutRequest request, AppState& state, framework::AppHandle& app) {
    return shown(changing(state, app, [&](Connection& conn) { return lo::update_loadout(conn, request); }), state);
}

CommandResult<void> delete_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app) {
    // There is no detail left to complete after a deletion, so the answer does not pass through
    // `shown`.
    return changing(state, app, [&](Connection& conn) { return lo::delete_loadout(conn, loadout_id); });
}

CommandResult<LoadoutDetail> duplicate_loadout(std::string loadout_id, AppState& state, framework::AppHandle& app) {
    return shown(changing(state, app, [&](Connection& conn) { return lo::duplicate_loadout(conn, loadout_id); }),
                 state);
}

CommandResult<LoadoutDetail> add_skill_to_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                  framework::AppHandle& app) {
    return shown(changing(state, app,
                          [&](Connection& conn) { return lo::add_skill_to_loadout(conn, loadout_id, skill_id); }),
                 state);
}

CommandResult<LoadoutDetail> remove_skill_from_loadout(std::string loadout_id, std::string skill_id, AppState& state,
                                                       framework::AppHandle& app) {
    return shown(changing(state, app,
                          [&](Connection& conn) { return lo::remove_skill_from_loadout(conn, loadout_id, skill_id); }),
                 state);
}

CommandResult<LoadoutDetail> move_loadout_skill(std::string loadout_id, std::string skill_id, MoveDirection direction,
                                                AppState& state, framework::AppHandle& app) {
    // As an argument of `shown`, `changing` finishes first, so the listener has already run when
    // the Vault texts are added.
    return shown(changing(state, app,
                          [&](Connection& conn) {
                              return lo::move_loadout_skill(conn, loadout_id, skill_id, direction);
                          }),
                 state);
}

// The locale reaches the service as it came, absent included; no default is chosen here.
CommandResult<LoadoutOrganizationStatus> get_loadout_organization_status(
    const std::optional<std::string>& locale, AppState& state) {
    return locked(state, [&](Connection& conn) { return lo::loadout_organization_status(conn, locale); });
}

}  // namespace dornavelt::commands
