#include "commands/command_table.hpp"

#include "commands/agent_adapters.hpp"
#include "commands/app_paths.hpp"
#include "commands/deployments.hpp"
#include "commands/loadouts.hpp"
#include "commands/market.hpp"
#include "commands/market_install.hpp"
#include "commands/scan_commands.hpp"
#include "commands/skill_map.hpp"
#include "commands/summary_job.hpp"
#include "commands/vault_commands.hpp"
#include "commands/targets.hpp"

namespace dornavelt::commands {

namespace {

// One line per command whose function exists; the row in command_specs.hpp fixes its arguments and mode.
constexpr BoundCommand kBound[] = {
    bind<"get_app_paths", &get_app_paths>(),
    bind<"list_loadouts", &list_loadouts>(),
    bind<"get_loadout_detail", &get_loadout_detail>(),
    bind<"create_loadout", &create_loadout>(),
    bind<"update_loadout", &update_loadout>(),
    bind<"delete_loadout", &delete_loadout>(),
    bind<"duplicate_loadout", &duplicate_loadout>(),
    bind<"add_skill_to_loadout", &add_skill_to_loadout>(),
    bind<"remove_skill_from_loadout", &remove_skill_from_loadout>(),
    bind<"move_loadout_skill", &move_loadout_skill>(),
    bind<"get_loadout_organization_status", &get_loadout_organization_status>(),
    bind<"get_path_info", &get_path_info>(),
    bind<"get_scan_source", &get_scan_source>(),
    bind<"get_default_scan_paths", &get_default_scan_paths>(),
    bind<"scan_skill_dirs", &scan_skill_dirs>(),
    bind<"pick_folder", &pick_folder>(),
    bind<"list_vault_skills", &list_vault_skills>(),
    bind<"get_skill_detail", &get_skill_detail>(),
    bind<"open_skill_folder", &open_skill_folder>(),
    bind<"import_skill", &import_skill>(),
    bind<"batch_import_skills", &batch_import_skills>(),
    bind<"list_targets", &list_targets>(),
    bind<"create_target", &create_target>(),
    bind<"update_target", &update_target>(),
    bind<"delete_target", &delete_target>(),
    bind<"open_target_folder", &open_target_folder>(),
    bind<"suggest_project_targets", &suggest_project_targets>(),
    bind<"suggest_global_targets", &suggest_global_targets>(),
    bind<"list_agent_adapters", &list_agent_adapters>(),
    bind<"deploy_skill_to_agent", &deploy_skill_to_agent>(),
    bind<"undeploy_skill_from_agent", &undeploy_skill_from_agent>(),
    bind<"deploy_skill_to_target", &deploy_skill_to_target>(),
    bind<"undeploy_skill_from_target", &undeploy_skill_from_target>(),
    bind<"sync_loadout_to_agent", &sync_loadout_to_agent>(),
    bind<"undeploy_loadout_from_agent", &undeploy_loadout_from_agent>(),
    bind<"sync_loadout_to_target", &sync_loadout_to_target>(),
    bind<"undeploy_loadout_from_target", &undeploy_loadout_from_target>(),
    bind<"clear_agent_deployment", &clear_agent_deployment>(),
    bind<"list_deployment_states", &list_deployment_states>(),
    bind<"list_deployment_history", &list_deployment_history>(),
    bind<"search_market_skills", &search_market_skills>(),
    bind<"get_market_skill_detail", &get_market_skill_detail>(),
    bind<"install_market_skill", &install_market_skill>(),
    bind<"analyze_skill_map", &analyze_skill_map>(),
    bind<"get_skill_analysis", &get_skill_analysis>(),
    bind<"generate_loadouts", &generate_loadouts>(),
    bind<"refresh_skill_summary", &refresh_skill_summary>(),
    bind<"start_pending_skill_summaries", &spawn_pending_summary_job>(),
    bind<"get_skill_summary_job_status", &get_skill_summary_job_status>(),
};

}  // namespace

const BoundCommand* find_command(std::string_view name) {
    for (const auto& command : kBound) {
        if (command.spec->name == name) return &command;
    }
    return nullptr;
}

std::optional<framework::Reply> call_command(std::string_view name, const nlohmann::json& args,
                                             CallContext& context) {
    const BoundCommand* command = find_command(name);
    if (!command) return std::nullopt;
    return command->call(args, context);
}

}  // namespace dornavelt::commands
