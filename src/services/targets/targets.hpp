#pragma once

// The saved deployment targets: rows of the `targets` table. The caller holds the database lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/request_records.hpp"
#include "error/app_error.hpp"
#include "models/deployment.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::targets {

// Ordered by agent (claude .. trae, then every other agent alike), scope (global, project, other) and ASCII-folded
// name. A row that cannot be read fails the whole list.
Result<std::vector<TargetRecord>> list_targets(database::Connection& connection);
// One agent's targets, ordered by scope and ASCII-folded name.
Result<std::vector<TargetRecord>> list_targets_by_agent(database::Connection& connection, AgentId agent);
Result<std::optional<TargetRecord>> find_target_by_id(database::Connection& connection, std::string_view id);
// The same, where a missing target is InvalidInput "Target not found: {id}".
Result<TargetRecord> require_target_by_id(database::Connection& connection, std::string_view id);

Result<TargetRecord> create_target(database::Connection& connection, const CreateTargetRequest& request);
// Replaces every field but id and created_at; an unknown id fails before the fields are checked.
Result<TargetRecord> update_target(database::Connection& connection, const UpdateTargetRequest& request);
// An id that matches no row is no failure. The target's history goes with it; nothing on disk changes.
Result<void> delete_target(database::Connection& connection, std::string_view id);

// Trimmed of white space; empty is "Target name cannot be empty".
Result<std::string> normalize_name(std::string_view name);
// None for an absent or blank text, else the text through normalize_path.
Result<std::optional<std::string>> normalize_optional_path(const std::optional<std::string>& path);
// A target's folder is absolute once "~" is expanded: a relative one would name another folder on each start. Else
// InvalidInput "Target path must be absolute: {the path, quoted}".
Result<void> require_absolute_target(const std::filesystem::path& folder);
// Maps a row of the nine columns, in table order, with the path's current status and its native folder.
Result<TargetRecord> target_from_row(const database::Statement& row);

}  // namespace dornavelt::services::targets
