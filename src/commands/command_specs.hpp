/*
 * Describes the command set as constexpr data that can be queried by name without pulling in the
 * functions that answer the commands; the includes are standard headers alone. Rows are written as
 * plain literals, and `ArgList` packs their argument lists into a fixed array so that the whole
 * table can be a compile-time constant. A lookup with `spec_index` gives a row number, which the
 * caller then uses on `kCommands`. That number is simply the position in the table, so a row
 * inserted in the middle shifts the numbers of the rows after it.
 */
#pragma once

// Every command the page may call: its name, whether it runs inline on the main thread or as a task, its argument
// keys and types in the order they are read, and what the framework supplies besides them.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace dornavelt::commands {

// An inline command occupies the main thread until it returns, and that includes any wait for the
// database lock; `deploy_skill_to_target` is one of these.
enum class Mode { Inline, Task };

// `State` and `App` stand for values that have no key in the page's arguments. Commands that
// change loadouts need both: the state for the database, the app handle to reach the listener
// afterwards.
enum class Needs { None, State, App, StateAndApp };

// Signed and unsigned limits are kept apart: the key "limit" is `OptionalI64` for
// `list_deployment_history` but `OptionalU64` for `search_market_skills`, so a key alone does not
// tell its type.
enum class ArgType {
    Text,
    OptionalText,
    OptionalI64,
    OptionalU64,
    TextList,
    AgentId,
    MoveDirection,
    CreateLoadoutRequest,
    UpdateLoadoutRequest,
    CreateTargetRequest,
    UpdateTargetRequest,
    ImportPlanList,
    MarketSkill,
    MarketInstallRequest,
};

struct ArgSpec {
    std::string_view key;
    // Unused slots of an `ArgList` carry this default too, so a type of `Text` does not show that
    // a slot is in use.
    ArgType type = ArgType::Text;
};

// Entries from `size` onward are filler with an empty key, so a reader must stop at `size`. For
// {{"skillId", Text}, {"locale", OptionalText}} the size is 2 and items[2] is filler.
struct ArgList {
    static constexpr std::size_t kCapacity = 3;
    std::array<ArgSpec, kCapacity> items{};
    std::size_t size = 0;

    constexpr ArgList() = default;
    // The list may hold at most `kCapacity` entries. `move_loadout_skill` uses all three; a
    // command with a fourth argument needs a larger `kCapacity` first, or its row is no constant
    // expression and the table does not compile.
    constexpr ArgList(std::initializer_list<ArgSpec> list) {
        for (const auto& arg : list) items[size++] = arg;
    }
};

// The rows fill these members by position, so their order here must stay the order used in
// `kCommands`. The name and the keys view string literals, which live as long as the program.
struct CommandSpec {
    std::string_view name;
    Mode mode;
    ArgList args;
    Needs needs;
};

namespace spec {
using enum Mode;
using enum Needs;
using enum ArgType;

// The table sits in the nested namespace because `using enum` brings in enumerators such as
// `AgentId` and `MoveDirection`, which are also the names of types that the command headers use
// unqualified. Only `kCommands` is passed on to the outer namespace.
inline constexpr CommandSpec kCommands[] = {
    {"get_app_paths", Inline, {}, State},
    {"get_path_info", Inline, {{"path", Text}}, None},
    {"get_scan_source", Inline, {{"path", Text}}, None},
    {"get_default_scan_paths", Inline, {}, None},
    {"scan_skill_dirs", Inline, {{"paths", TextList}}, State},
    {"pick_folder", Inline, {}, None},
    {"list_vault_skills", Inline, {{"locale", OptionalText}}, State},
    {"get_skill_detail", Inline, {{"skillId", Text}, {"locale", OptionalText}}, State},
    {"open_skill_folder", Inline, {{"skillId", Text}}, State},
    {"import_skill", Task, {{"candidatePath", Text}, {"locale", OptionalText}}, StateAndApp},
    {"batch_import_skills", Task, {{"plans", ImportPlanList}, {"locale", OptionalText}}, StateAndApp},
    {"list_loadouts", Inline, {}, State},
    {"get_loadout_detail", Inline, {{"loadoutId", Text}}, State},
    {"create_loadout", Inline, {{"request", CreateLoadoutRequest}}, StateAndApp},
    {"update_loadout", Inline, {{"request", UpdateLoadoutRequest}}, StateAndApp},
    {"delete_loadout", Inline, {{"loadoutId", Text}}, StateAndApp},
    {"duplicate_loadout", Inline, {{"loadoutId", Text}}, StateAndApp},
    {"add_skill_to_loadout", Inline, {{"loadoutId", Text}, {"skillId", Text}}, StateAndApp},
    {"remove_skill_from_loadout", Inline, {{"loadoutId", Text}, {"skillId", Text}}, StateAndApp},
    {"move_loadout_skill", Inline, {{"loadoutId", Text}, {"skillId", Text}, {"direction", MoveDirection}}, StateAndApp},
    {"get_loadout_organization_status", Inline, {{"locale", OptionalText}}, State},
    {"list_targets", Inline, {}, State},
    {"create_target", Inline, {{"request", CreateTargetRequest}}, State},
    {"update_target", Inline, {{"request", UpdateTargetRequest}}, State},
    {"delete_target", Inline, {{"targetId", Text}}, State},
    {"open_target_folder", Inline, {{"targetId", Text}}, State},
    {"suggest_project_targets", Inline, {{"projectRoot", Text}}, None},
    {"suggest_global_targets", Inline, {}, None},
    {"list_agent_adapters", Inline, {}, None},
    {"deploy_skill_to_agent", Inline, {{"skillId", Text}, {"agentId", AgentId}}, State},
    {"undeploy_skill_from_agent", Inline, {{"skillId", Text}, {"agentId", AgentId}}, State},
    {"deploy_skill_to_target", Inline, {{"skillId", Text}, {"targetId", Text}}, State},
    {"undeploy_skill_from_target", Inline, {{"skillId", Text}, {"targetId", Text}}, State},
    {"sync_loadout_to_agent", Inline, {{"loadoutId", Text}, {"agentId", AgentId}}, State},
    {"undeploy_loadout_from_agent", Inline, {{"loadoutId", Text}, {"agentId", AgentId}}, State},
    {"sync_loadout_to_target", Inline, {{"loadoutId", Text}, {"targetId", Text}}, State},
    {"undeploy_loadout_from_target", Inline, {{"loadoutId", Text}, {"targetId", Text}}, State},
    {"clear_agent_deployment", Inline, {{"agentId", AgentId}}, State},
    {"list_deployment_states", Inline, {}, State},
    {"list_deployment_history", Inline, {{"limit", OptionalI64}}, State},
    {"search_market_skills", Task, {{"query", Text}, {"limit", OptionalU64}}, State},
    {"get_market_skill_detail", Task, {{"skill", MarketSkill}}, State},
    {"install_market_skill", Task, {{"request", MarketInstallRequest}}, StateAndApp},
    {"refresh_skill_summary", Task, {{"skillId", Text}, {"locale", OptionalText}}, State},
    {"start_pending_skill_summaries", Inline, {{"locale", OptionalText}}, App},
    {"get_skill_summary_job_status", Inline, {}, State},
    {"analyze_skill_map", Task, {{"locale", OptionalText}}, State},
    {"get_skill_analysis", Inline, {{"locale", OptionalText}}, State},
    {"generate_loadouts", Task, {{"locale", OptionalText}}, StateAndApp},
};
}  // namespace spec

using spec::kCommands;

// The largest `std::size_t`, so it lies beyond any row number; compare against it before using a
// result as an index.
inline constexpr std::size_t kNoCommand = static_cast<std::size_t>(-1);

// The row of `name` (exact, case-sensitive), or kNoCommand.
constexpr std::size_t spec_index(std::string_view name) {
    // Row 0 is a valid answer ("get_app_paths"), so a result must not be tested as true or false.
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i].name == name) return i;
    }
    return kNoCommand;
}

}  // namespace dornavelt::commands
