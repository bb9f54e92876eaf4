/*
 * Carries out the deployment commands by passing the locked connection, the ids and the folders
 * held in `AppState` to the deployment services. Commands that name a target go straight through
 * `locked`. Those that name an agent go through `locked_with_home`, and where a single target has
 * to be found first, through `on_primary_target` on top of it. An error at any of these stages
 * ends the command and comes back as text. The lambdas capture by reference, which holds because
 * they run before the command returns.
 */
#include "commands/deployments.hpp"

#include "commands/db_lock.hpp"
#include "commands/home_folder.hpp"
#include "services/deployments/history.hpp"
#include "services/deployments/primary_target.hpp"
#include "services/deployments/run/run.hpp"
#include "services/deployments/states.hpp"

namespace dornavelt::commands {

using services::database::Connection;
namespace deployments = services::deployments;
namespace {

// Home folder, then `run` with it under the lock.
template <class Run>
CommandResult<DeploymentResult> locked_with_home(AppState& state, Run&& run) {
    // Done ahead of the lock, so a missing home folder is reported without waiting for the mutex.
    auto home = home_folder();
    // The error is already display text and is moved on as it is; it has to be wrapped again
    // because the two results hold different value types.
    if (!home) return std::unexpected(std::move(home.error()));
    // `home` lives in this frame until `locked` returns, so `run` may use the reference throughout
    // its work but must not keep it.
    return locked(state, [&](Connection& db) { return run(db, *home); });
}

// Home folder, lock, primary target, then `run` on that target under the same lock.
template <class Run>
CommandResult<DeploymentResult> on_primary_target(AgentId agent, AppState& state, Run&& run) {
    // The return type is spelled out because the lambda returns from two places, `fail(...)` and
    // `run(...)`, and deduction would demand the same type from both.
    return locked_with_home(state, [&](Connection& db, const std::filesystem::path& home) -> Result<DeploymentResult> {
        // Finding the target and acting on it share one hold of the lock, so no other holder of
        // the lock can change or delete the target in between.
        auto target = deployments::primary_target_for_agent(db, agent, home);
        // Passed on as an error, not as text: the enclosing `locked` does the conversion.
        if (!target) return fail(target.error());
        return run(db, *target);
    });
}

}  // namespace

CommandResult<DeploymentResult> deploy_skill_to_target(const std::string& skill_id, const std::string& target_id,
                                                       AppState& state) {
    return locked(state, [&](Connection& db) {
        return deployments::deploy_skill_to_target(db, skill_id, target_id, state.vault_dir, state.backups_dir);
    });
}

CommandResult<DeploymentResult> sync_loadout_to_target(const std::string& loadout_id, const std::string& target_id,
                                                       AppState& state) {
    return locked(state, [&](Connection& db) {
        return deployments::sync_loadout_to_target(db, loadout_id, target_id, state.vault_dir, state.backups_dir);
    });
}

// Ends in the same service call as `deploy_skill_to_target`. If the agent's primary target has the
// id "t7", deploying skill "s1" to the agent does what deploying "s1" to target "t7" does, once
// the home folder and the target are found.
CommandResult<DeploymentResult> deploy_skill_to_agent(const std::string& skill_id, AgentId agent, AppState& state) {
    return on_primary_target(agent, state, [&](auto& db, const TargetRecord& target) {
        return deployments::deploy_skill_to_target(db, skill_id, target.id, state.vault_dir, state.backups_dir);
    });
}

CommandResult<DeploymentResult> sync_loadout_to_agent(const std::string& loadout_id, AgentId agent, AppState& state) {
    // Here the service receives the agent and the home folder instead of a resolved target, so the
    // choice of target is left to it.
    return locked_with_home(state, [&](Connection& db, const std::filesystem::path& home) {
        return deployments::sync_loadout_to_agent(db, loadout_id, agent, home, state.vault_dir, state.backups_dir);
    });
}

CommandResult<DeploymentResult> undeploy_skill_from_agent(const std::string& skill_id, AgentId agent,
                                                          AppState& state) {
    return on_primary_target(agent, state, [&](auto& db, const TargetRecord& target) {
        // The whole record goes to the service, since it was read under this same lock.
        return deployments::undeploy_skill_from_target(db, skill_id, target, state.vault_dir, state.backups_dir);
    });
}

CommandResult<DeploymentResult> undeploy_skill_from_target(const std::string& skill_id, const std::string& target_id,
                                                           AppState& state) {
    // With just an id at hand, this uses the service's by-id variant, unlike the agent command
    // above, which already holds the record.
    return locked(state, [&](Connection& db) {
        return deployments::undeploy_skill_from_target_by_id(db, skill_id, target_id, state.vault_dir,
                                                             state.backups_dir);
    });
}

CommandResult<DeploymentResult> undeploy_loadout_from_agent(const std::string& loadout_id, AgentId agent,
                                                            AppState& state) {
    // Uses the id alone, so the agent command and `undeploy_loadout_from_target` share one service
    // function.
    return on_primary_target(agent, state, [&](auto& db, const TargetRecord& target) {
        return deployments::undeploy_loadout_from_target(db, loadout_id, target.id, state.vault_dir,
                                                         state.backups_dir);
    });
}

CommandResult<DeploymentResult> undeploy_loadout_from_target(const std::string& loadout_id,
                                                             const std::string& target_id, AppState& state) {
    return locked(state, [&](Connection& db) {
        return deployments::undeploy_loadout_from_target(db, loadout_id, target_id, state.vault_dir, state.backups_dir);
    });
}

// No primary target is looked up at this level; agent and home folder go to the service as they
// are.
CommandResult<DeploymentResult> clear_agent_deployment(AgentId agent, AppState& state) {
    return locked_with_home(state, [&](Connection& db, const std::filesystem::path& home) {
        return deployments::clear_agent_deployment(db, agent, home, state.vault_dir, state.backups_dir);
    });
}

CommandResult<std::vector<DeploymentHistoryRecord>> list_deployment_history(std::optional<int64_t> limit,
                                                                            AppState& state) {
    // The limit is forwarded untouched, so an absent, zero or negative value is for the service to
    // interpret.
    return locked(state, [&](Connection& db) { return deployments::list_deployment_history(db, limit); });
}

// Needs no home folder, so a missing one does not stop this report the way it stops the agent
// commands. It passes the manifests and helpers of the shared state in place of the backups
// folder.
CommandResult<services::deployments::DeploymentStateListing> list_deployment_states(AppState& state) {
    return locked(state, [&](Connection& db) {
        return deployments::list_deployment_states(db, state.vault_dir, state.manifests, state.helpers);
    });
}

}  // namespace dornavelt::commands
