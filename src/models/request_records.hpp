/*
 * Defines the request records for creating and updating targets and loadouts, importing skills and
 * installing from the market. Each describe overload maps a camelCase JSON key to a snake_case
 * member, and record_name gives the type's name as text. The create and update forms are separate
 * types, with the update form adding the id of the thing to change. Enum members start with a
 * definite value, so a default-built request never holds an indeterminate one.
 */
#pragma once

// Structured arguments that the interface sends with a command. They are only read; their keys are camelCase.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/enums.hpp"
#include "models/online.hpp"

namespace dornavelt {

struct CreateTargetRequest {
    AgentId agent_id = AgentId::Claude;
    std::string name;
    TargetScope scope = TargetScope::Global;
    std::string path;
    std::optional<std::string> project_root;
    // Symlink is the starting value whatever the agent; it does not follow agent_id, so a request
    // for AgentId::Custom also starts with Symlink although the agent catalogue gives that agent
    // Copy.
    DeployStrategy deploy_strategy = DeployStrategy::Symlink;
};

template <class F>
constexpr void describe(CreateTargetRequest*, F&& field) {
    using R = CreateTargetRequest;
    // Key and member differ in spelling here, agentId against agent_id. Changing the key changes
    // what the interface must send, while renaming the member does not.
    field("agentId", &R::agent_id);
    field("name", &R::name);
    field("scope", &R::scope);
    field("path", &R::path);
    field("projectRoot", &R::project_root);
    field("deployStrategy", &R::deploy_strategy);
}

constexpr std::string_view record_name(CreateTargetRequest*) { return "CreateTargetRequest"; }

// Carries the full set of target fields and not only the changed ones. Apart from project_root
// none is optional, so the record itself cannot mark a field as left alone.
struct UpdateTargetRequest {
    std::string id;
    AgentId agent_id = AgentId::Claude;
    std::string name;
    TargetScope scope = TargetScope::Global;
    std::string path;
    std::optional<std::string> project_root;
    DeployStrategy deploy_strategy = DeployStrategy::Symlink;
};

template <class F>
constexpr void describe(UpdateTargetRequest*, F&& field) {
    using R = UpdateTargetRequest;
    field("id", &R::id);
    field("agentId", &R::agent_id);
    field("name", &R::name);
    field("scope", &R::scope);
    field("path", &R::path);
    field("projectRoot", &R::project_root);
    field("deployStrategy", &R::deploy_strategy);
}

constexpr std::string_view record_name(UpdateTargetRequest*) { return "UpdateTargetRequest"; }

struct CreateLoadoutRequest {
    std::string name;
    std::optional<std::string> icon;
    // The first members, in order; may be empty.
    std::vector<std::string> skill_ids;
};

template <class F>
constexpr void describe(CreateLoadoutRequest*, F&& field) {
    field("name", &CreateLoadoutRequest::name);
    field("icon", &CreateLoadoutRequest::icon);
    field("skillIds", &CreateLoadoutRequest::skill_ids);
}

constexpr std::string_view record_name(CreateLoadoutRequest*) { return "CreateLoadoutRequest"; }

// Has no skill list, unlike the create form, so this request can change the name and icon but
// cannot say anything about the members.
struct UpdateLoadoutRequest {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
};

template <class F>
constexpr void describe(UpdateLoadoutRequest*, F&& field) {
    field("id", &UpdateLoadoutRequest::id);
    field("name", &UpdateLoadoutRequest::name);
    field("icon", &UpdateLoadoutRequest::icon);
}

constexpr std::string_view record_name(UpdateLoadoutRequest*) { return "UpdateLoadoutRequest"; }

struct ImportPlan {
    // Identifies the candidate by its path; there is no id in a plan.
    std::string candidate_path;
    ImportAction action = ImportAction::Import;
    // The new name when the action is rename.
    std::optional<std::string> rename_to;
};

template <class F>
constexpr void describe(ImportPlan*, F&& field) {
    field("candidatePath", &ImportPlan::candidate_path);
    field("action", &ImportPlan::action);
    field("renameTo", &ImportPlan::rename_to);
}

constexpr std::string_view record_name(ImportPlan*) { return "ImportPlan"; }

struct MarketInstallRequest {
    // Sent back as the search gave it, so with its snake_case keys.
    MarketSkill skill;
    std::optional<std::string> locale;
};

template <class F>
constexpr void describe(MarketInstallRequest*, F&& field) {
    // The key is the same in both spellings, but the nested record is described by its own
    // overload, so remote_id stays remote_id there and does not become remoteId.
    field("skill", &MarketInstallRequest::skill);
    field("locale", &MarketInstallRequest::locale);
}

constexpr std::string_view record_name(MarketInstallRequest*) { return "MarketInstallRequest"; }

}  // namespace dornavelt
