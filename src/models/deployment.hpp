/*
 * Holds the plain records for deployment targets, agents, runs, their history and the state of
 * skills on targets. Each record is paired with a describe overload that calls the visitor once
 * per JSON key, passing the key and a pointer to the member. The pointer argument only selects the
 * overload and is never read, so a null pointer of the right type will do. Keys here equal the
 * member names, and a member left out of describe stays out of the JSON form. A new field
 * therefore needs a line in both places.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.hpp"

namespace dornavelt {

// A saved deployment target.
struct TargetRecord {
    std::string id;
    // Claude is just the first enumerator, not a mark for "unset"; code that fills a record has to
    // set the agent itself.
    AgentId agent_id = AgentId::Claude;
    std::string name;
    TargetScope scope = TargetScope::Global;
    std::string path;
    // None is distinct from an empty text, so a target without a project root should be left as
    // none.
    std::optional<std::string> project_root;
    DeployStrategy deploy_strategy = DeployStrategy::Symlink;
    std::string created_at;
    std::string updated_at;
    // Both flags start false, so a record whose path was never checked looks the same as one whose
    // path does not exist.
    bool exists = false;
    bool is_dir = false;
    // `path` as a native path, for file work; not part of the JSON form.
    std::filesystem::path folder;
};

// Visits the members in declaration order and leaves out folder, which repeats path in native
// form.
template <class F>
constexpr void describe(TargetRecord*, F&& field) {
    using R = TargetRecord;
    field("id", &R::id);
    field("agent_id", &R::agent_id);
    field("name", &R::name);
    field("scope", &R::scope);
    field("path", &R::path);
    field("project_root", &R::project_root);
    field("deploy_strategy", &R::deploy_strategy);
    field("created_at", &R::created_at);
    field("updated_at", &R::updated_at);
    field("exists", &R::exists);
    field("is_dir", &R::is_dir);
}

// A target that could be saved.
struct TargetSuggestion {
    // Shares its members with TargetRecord but has no id, timestamps or native folder, since
    // nothing has been saved yet.
    AgentId agent_id = AgentId::Claude;
    std::string name;
    TargetScope scope = TargetScope::Global;
    std::string path;
    std::optional<std::string> project_root;
    DeployStrategy deploy_strategy = DeployStrategy::Symlink;
    bool exists = false;
    bool is_dir = false;
};

// These eight keys also occur in TargetRecord under the same names and in the same relative order,
// so a reader can treat the shared part alike.
template <class F>
constexpr void describe(TargetSuggestion*, F&& field) {
    using R = TargetSuggestion;
    field("agent_id", &R::agent_id);
    field("name", &R::name);
    field("scope", &R::scope);
    field("path", &R::path);
    field("project_root", &R::project_root);
    field("deploy_strategy", &R::deploy_strategy);
    field("exists", &R::exists);
    field("is_dir", &R::is_dir);
}

// One agent of the catalogue.
struct AgentAdapterInfo {
    AgentId id = AgentId::Claude;
    std::string name;
    std::string description;
    // None stands for an agent without a global path; project_path_templates can be empty in the
    // same way.
    std::optional<std::string> global_path;
    std::vector<std::string> project_path_templates;
    DeployStrategy default_deploy_strategy = DeployStrategy::Symlink;
};

template <class F>
constexpr void describe(AgentAdapterInfo*, F&& field) {
    using R = AgentAdapterInfo;
    // The agent's own key is "id" here, while the other records in this header refer to an agent
    // as "agent_id".
    field("id", &R::id);
    field("name", &R::name);
    field("description", &R::description);
    field("global_path", &R::global_path);
    field("project_path_templates", &R::project_path_templates);
    field("default_deploy_strategy", &R::default_deploy_strategy);
}

// One entry in the items list of a DeploymentResult.
struct DeploymentItem {
    std::string skill_id;
    std::string slug;
    std::string source_path;
    std::string target_path;
    std::string checksum;
    // Starts as Copied, so an entry for a link, a backup or a removal must set its action
    // explicitly.
    DeploymentItemAction action = DeploymentItemAction::Copied;
    // None when the entry carries no backup path, which keeps that case apart from an empty text.
    std::optional<std::string> backup_path;
};

template <class F>
constexpr void describe(DeploymentItem*, F&& field) {
    using R = DeploymentItem;
    field("skill_id", &R::skill_id);
    field("slug", &R::slug);
    field("source_path", &R::source_path);
    field("target_path", &R::target_path);
    field("checksum", &R::checksum);
    field("action", &R::action);
    field("backup_path", &R::backup_path);
}

// The outcome of one deploy, sync, clear or removal run.
struct DeploymentResult {
    std::string id;
    std::string target_id;
    std::string target_name;
    AgentId agent_id = AgentId::Claude;
    // What this identifies depends on mode. By subject_kind_for it is a skill for Skill, a loadout
    // for LoadoutSync and a target for Clear.
    std::string subject_id;
    DeploymentMode mode = DeploymentMode::Skill;
    // Starts as Success, so code that reports a failed run must change it as well as fill in the
    // message.
    DeploymentStatus status = DeploymentStatus::Success;
    std::string message;
    std::vector<DeploymentItem> items;
    std::string created_at;
};

// The items key leads to DeploymentItem's own describe keys, so a change there alters this
// record's form too, and with it the tray's change event, which carries a whole result.
template <class F>
constexpr void describe(DeploymentResult*, F&& field) {
    using R = DeploymentResult;
    field("id", &R::id);
    field("target_id", &R::target_id);
    field("target_name", &R::target_name);
    field("agent_id", &R::agent_id);
    field("subject_id", &R::subject_id);
    field("mode", &R::mode);
    field("status", &R::status);
    field("message", &R::message);
    field("items", &R::items);
    field("created_at", &R::created_at);
}

// A DeploymentItem without its source path and checksum, as kept by a history record.
struct DeploymentHistoryItem {
    std::string skill_id;
    std::string slug;
    std::string target_path;
    DeploymentItemAction action = DeploymentItemAction::Copied;
    std::optional<std::string> backup_path;
};

template <class F>
constexpr void describe(DeploymentHistoryItem*, F&& field) {
    using R = DeploymentHistoryItem;
    field("skill_id", &R::skill_id);
    field("slug", &R::slug);
    field("target_path", &R::target_path);
    field("action", &R::action);
    field("backup_path", &R::backup_path);
}

// One past run read back from the history.
struct DeploymentHistoryRecord {
    std::string id;
    std::string target_id;
    std::string target_name;
    AgentId agent_id = AgentId::Claude;
    std::string subject_id;
    DeploymentMode mode = DeploymentMode::Skill;
    DeploymentStatus status = DeploymentStatus::Success;
    std::string message;
    // The two counts are fields of their own, and nothing in this type ties them to the length of
    // items; whoever fills the record must keep them in agreement.
    int64_t item_count = 0;
    int64_t backup_count = 0;
    std::string created_at;
    std::vector<DeploymentHistoryItem> items;
};

template <class F>
constexpr void describe(DeploymentHistoryRecord*, F&& field) {
    using R = DeploymentHistoryRecord;
    field("id", &R::id);
    field("target_id", &R::target_id);
    field("target_name", &R::target_name);
    field("agent_id", &R::agent_id);
    field("subject_id", &R::subject_id);
    field("mode", &R::mode);
    field("status", &R::status);
    field("message", &R::message);
    field("item_count", &R::item_count);
    field("backup_count", &R::backup_count);
    field("created_at", &R::created_at);
    field("items", &R::items);
}

// The state of one skill on one target.
struct DeploymentState {
    std::string skill_id;
    std::string slug;
    std::string target_id;
    std::string target_name;
    AgentId agent_id = AgentId::Claude;
    std::string target_path;
    // None leaves room for a skill with no deployed checksum, while current_checksum is a plain
    // text and has no such case.
    std::optional<std::string> deployed_checksum;
    std::string current_checksum;
    DeploymentStateStatus status = DeploymentStateStatus::NotDeployed;
    std::optional<std::string> updated_at;
    // Skills and loadouts are listed separately, and each list can hold several owners or none.
    std::vector<std::string> owner_skill_ids;
    std::vector<std::string> owner_loadout_ids;
};

// Emits all twelve members; the optional ones are handed over as optionals, so the visitor decides
// how none is written.
template <class F>
constexpr void describe(DeploymentState*, F&& field) {
    using R = DeploymentState;
    field("skill_id", &R::skill_id);
    field("slug", &R::slug);
    field("target_id", &R::target_id);
    field("target_name", &R::target_name);
    field("agent_id", &R::agent_id);
    field("target_path", &R::target_path);
    field("deployed_checksum", &R::deployed_checksum);
    field("current_checksum", &R::current_checksum);
    field("status", &R::status);
    field("updated_at", &R::updated_at);
    field("owner_skill_ids", &R::owner_skill_ids);
    field("owner_loadout_ids", &R::owner_loadout_ids);
}

}  // namespace dornavelt
