/*
 * Ties the names the page sends to the C++ functions that answer them. The `command` template
 * builds the rows at compile time from a name, a mode, a function pointer and the argument keys,
 * and `call_command` reaches the function through its row's `call`. Keys line up with the leading
 * parameters of the function, while the state and the app handle have no key: `move_loadout_skill`
 * lists three keys for its first three parameters and none for the last two. A command's name need
 * not be its function's name, as `start_pending_skill_summaries` runs `spawn_pending_summary_job`.
 */
#include "commands/command_table.hpp"

#include "commands/agent_adapters.hpp"
#include "commands/app_paths.hpp"
#include "commands/deployments.hpp"
#include "commands/loadouts.hpp"
#include "commands/market.hpp"
#include "commands/scan_commands.hpp"
#include "commands/skill_map.hpp"
#include "commands/summary_job.hpp"
#include "commands/vault_commands.hpp"
#include "commands/targets.hpp"

namespace dornavelt::commands {

namespace {

// Name, mode, the function and the keys of its arguments in the order they are read.
constexpr CommandRow kCommands[] = {
    command<"get_app_paths", Mode::Inline, &get_app_paths>(),
    command<"get_path_info", Mode::Inline, &get_path_info, "path">(),
    command<"get_scan_source", Mode::Inline, &get_scan_source, "path">(),
    command<"get_default_scan_paths", Mode::Inline, &get_default_scan_paths>(),
    command<"scan_skill_dirs", Mode::Inline, &scan_skill_dirs, "paths">(),
    command<"pick_folder", Mode::Task, &pick_folder>(),
    command<"list_vault_skills", Mode::Inline, &list_vault_skills, "locale">(),
    command<"get_skill_detail", Mode::Inline, &get_skill_detail, "skillId", "locale">(),
    command<"open_skill_folder", Mode::Inline, &open_skill_folder, "skillId">(),
    command<"import_skill", Mode::Task, &import_skill, "candidatePath", "locale">(),
    command<"batch_import_skills", Mode::Task, &batch_import_skills, "plans", "locale">(),
    command<"list_loadouts", Mode::Inline, &list_loadouts>(),
    command<"get_loadout_detail", Mode::Inline, &get_loadout_detail, "loadoutId">(),
    command<"create_loadout", Mode::Inline, &create_loadout, "request">(),
    command<"update_loadout", Mode::Inline, &update_loadout, "request">(),
    command<"delete_loadout", Mode::Inline, &delete_loadout, "loadoutId">(),
    command<"duplicate_loadout", Mode::Inline, &duplicate_loadout, "loadoutId">(),
    command<"add_skill_to_loadout", Mode::Inline, &add_skill_to_loadout, "loadoutId", "skillId">(),
    command<"remove_skill_from_loadout", Mode::Inline, &remove_skill_from_loadout, "loadoutId", "skillId">(),
    command<"move_loadout_skill", Mode::Inline, &move_loadout_skill, "loadoutId", "skillId", "direction">(),
    command<"get_loadout_organization_status", Mode::Inline, &get_loadout_organization_status, "locale">(),
    command<"list_targets", Mode::Inline, &list_targets>(),
    command<"create_target", Mode::Inline, &create_target, "request">(),
    command<"update_target", Mode::Inline, &update_target, "request">(),
    command<"delete_target", Mode::Inline, &delete_target, "targetId">(),
    command<"open_target_folder", Mode::Inline, &open_target_folder, "targetId">(),
    command<"suggest_project_targets", Mode::Inline, &suggest_project_targets, "projectRoot">(),
    command<"suggest_global_targets", Mode::Inline, &suggest_global_targets>(),
    command<"list_agent_adapters", Mode::Inline, &list_agent_adapters>(),
    command<"deploy_skill_to_agent", Mode::Inline, &deploy_skill_to_agent, "skillId", "agentId">(),
    command<"undeploy_skill_from_agent", Mode::Inline, &undeploy_skill_from_agent, "skillId", "agentId">(),
    command<"deploy_skill_to_target", Mode::Inline, &deploy_skill_to_target, "skillId", "targetId">(),
    command<"undeploy_skill_from_target", Mode::Inline, &undeploy_skill_from_target, "skillId", "targetId">(),
    command<"sync_loadout_to_agent", Mode::Inline, &sync_loadout_to_agent, "loadoutId", "agentId">(),
    command<"undeploy_loadout_from_agent", Mode::Inline, &undeploy_loadout_from_agent, "loadoutId", "agentId">(),
    command<"sync_loadout_to_target", Mode::Inline, &sync_loadout_to_target, "loadoutId", "targetId">(),
    command<"undeploy_loadout_from_target", Mode::Inline, &undeploy_loadout_from_target, "loadoutId", "targetId">(),
    command<"clear_agent_deployment", Mode::Inline, &clear_agent_deployment, "agentId">(),
    command<"list_deployment_states", Mode::Inline, &list_deployment_states>(),
    command<"list_deployment_history", Mode::Inline, &list_deployment_history, "limit">(),
    command<"search_market_skills", Mode::Task, &search_market_skills, "query", "limit">(),
    command<"get_market_skill_detail", Mode::Task, &get_market_skill_detail, "skill">(),
    command<"install_market_skill", Mode::Task, &install_market_skill, "request">(),
    command<"refresh_skill_summary", Mode::Task, &refresh_skill_summary, "skillId", "locale">(),
    command<"start_pending_skill_summaries", Mode::Inline, &spawn_pending_summary_job, "locale">(),
    command<"get_skill_summary_job_status", Mode::Inline, &get_skill_summary_job_status>(),
    command<"analyze_skill_map", Mode::Task, &analyze_skill_map, "locale">(),
    command<"get_skill_analysis", Mode::Inline, &get_skill_analysis, "locale">(),
    command<"generate_loadouts", Mode::Task, &generate_loadouts, "locale">(),
};

}  // namespace

// The span views the constant table itself and takes its length from the array, so a new row is
// included without a count to update. It stays valid for the whole run, and the rows come in table
// order.
std::span<const CommandRow> command_rows() { return kCommands; }

// Goes through the rows from the top and stops at the first match, so a second row with the same
// name would not be reached. The pointer refers to the constant table: the caller does not free it
// and may keep it. An empty name matches no row and gives null.
const CommandRow* find_command(std::string_view name) {
    // The loop variable has to be a reference, because its address is what gets returned; with a
    // copy, the pointer would dangle as soon as the function ended.
    for (const auto& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// An empty optional made here means that no command ran: "list_targets" reaches its row, while
// "list_target" or "List_Targets" gives none. A caller can therefore tell an unknown name from
// whatever a known command answered.
std::optional<framework::Reply> call_command(std::string_view name, const nlohmann::json& args,
                                             CallContext& context) {
    const CommandRow* command = find_command(name);
    // This check comes before `args` is looked at, so an unknown name gives none whatever its
    // arguments hold, and `context` is left untouched.
    if (!command) return std::nullopt;
    // The row's `mode` is not consulted at this point. A caller that wants task commands on
    // another thread has to look at the row from `find_command` and choose the thread before it
    // calls.
    return command->call(args, context);
}

}  // namespace dornavelt::commands
