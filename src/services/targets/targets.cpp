/*
 * Reads and writes rows of the `targets` table and ties each row to the folder it names on disk.
 * Reads share one column list and map rows by position through target_from_row, which also asks
 * the file system for the folder's present status. Create and update normalize the request first,
 * run one statement and then read the row back, so the caller gets the stored values together with
 * that status. The first error met is handed up unchanged.
 */
#include "services/targets/targets.hpp"

#include "services/path_utils/path_utils.hpp"
#include "util/clock.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::targets {
namespace {
using database::Connection;
using database::Statement;

// The column order is a contract with target_from_row, which reads them by index 0 to 8, so both
// change together. The trailing space lets a WHERE or ORDER BY be appended directly.
constexpr std::string_view kSelect =
    "SELECT id, agent_id, name, scope, path, project_root, deploy_strategy, created_at, updated_at FROM targets ";
constexpr std::string_view kScopeRank = "CASE scope WHEN 'global' THEN 0 WHEN 'project' THEN 1 ELSE 2 END";
// Agents without a rank share 9 and are then told apart by scope and name only. A newly ranked
// agent needs a number below the ELSE value to sort ahead of them.
constexpr std::string_view kAgentRank =
    "CASE agent_id WHEN 'claude' THEN 0 WHEN 'codex' THEN 1 WHEN 'gemini' THEN 2 WHEN 'cursor' THEN 3 "
    "WHEN 'openclaw' THEN 4 WHEN 'hermes' THEN 5 WHEN 'pi_agent' THEN 6 WHEN 'antigravity' THEN 7 "
    "WHEN 'trae' THEN 8 ELSE 9 END";

template <class... Args>
Result<std::vector<TargetRecord>> query_targets(Connection& connection, const std::string& sql, const Args&... args) {
    return database::query_all(connection, sql, target_from_row, args...);
}

// The stored enumeration of a column, or a conversion failure of that column naming the stored text.
template <class E>
Result<E> stored_enum(const Statement& row, int index, const std::string& text, std::string_view what) {
    // The failure carries the column index as well as the text, so a bad value can be traced to
    // its column.
    if (auto value = from_db<E>(text)) return *value;
    return fail(row.conversion_failure(index, AppError::invalid_input("Unknown " + std::string(what) + ": " + text)));
}

struct NormalizedFields {
    std::string name;
    std::string path;
    std::optional<std::string> project_root;
};

// The order of the checks decides which error the user sees: name, path, absoluteness, project
// root. A blank name with a relative path reports the name.
Result<NormalizedFields> normalize_fields(std::string_view name, std::string_view path,
                                          const std::optional<std::string>& project_root) {
    auto normalized_name = normalize_name(name);
    if (!normalized_name) return fail(normalized_name.error());
    auto normalized_path = path_utils::normalize_path(path);
    if (!normalized_path) return fail(normalized_path.error());
    // Checked on the normalized text, not on the raw input: "~/skills" is absolute only once "~"
    // is expanded.
    if (auto absolute = require_absolute_target(*normalized_path); !absolute) return fail(absolute.error());
    auto normalized_root = normalize_optional_path(project_root);
    if (!normalized_root) return fail(normalized_root.error());
    return NormalizedFields{std::move(*normalized_name), std::move(*normalized_path), std::move(*normalized_root)};
}

AppError target_not_found(std::string_view id) {
    return AppError::invalid_input("Target not found: " + std::string(id));
}

}  // namespace

// A row with several faults reports the first one in reading order. The texts of columns 1, 3, 4
// and 6 are fetched and the path is normalized before any enumeration is converted, so an unusable
// path is reported ahead of an unknown agent id.
Result<TargetRecord> target_from_row(const Statement& row) {
    auto agent_text = row.column_text(1);
    if (!agent_text) return fail(agent_text.error());
    auto scope_text = row.column_text(3);
    if (!scope_text) return fail(scope_text.error());
    auto path_text = row.column_text(4);
    if (!path_text) return fail(path_text.error());
    auto strategy_text = row.column_text(6);
    if (!strategy_text) return fail(strategy_text.error());
    auto folder = path_utils::normalize_native_path(*path_text);
    // The path error is wrapped as a failure of column 4, in the same form as the enumeration
    // failures.
    if (!folder) return fail(row.conversion_failure(4, folder.error()));
    // Taken from disk on each mapping, so the same row can give a different `exists` from one read
    // to the next.
    PathStatus status = path_utils::path_status(*folder);

    TargetRecord target;
    auto id = row.column_text(0);
    if (!id) return fail(id.error());
    target.id = std::move(*id);
    auto agent = stored_enum<AgentId>(row, 1, *agent_text, "agent id");
    if (!agent) return fail(agent.error());
    target.agent_id = *agent;
    auto name = row.column_text(2);
    if (!name) return fail(name.error());
    target.name = std::move(*name);
    auto scope = stored_enum<TargetScope>(row, 3, *scope_text, "target scope");
    if (!scope) return fail(scope.error());
    target.scope = *scope;
    auto project_root = row.column_optional_text(5);
    if (!project_root) return fail(project_root.error());
    target.project_root = std::move(*project_root);
    auto strategy = stored_enum<DeployStrategy>(row, 6, *strategy_text, "deploy strategy");
    if (!strategy) return fail(strategy.error());
    target.deploy_strategy = *strategy;
    auto created_at = row.column_text(7);
    if (!created_at) return fail(created_at.error());
    target.created_at = std::move(*created_at);
    auto updated_at = row.column_text(8);
    if (!updated_at) return fail(updated_at.error());
    target.updated_at = std::move(*updated_at);
    // The path handed out is the one path_status gives, not the column text. The folder is moved
    // from last, after the status was worked out from it.
    target.path = std::move(status.path);
    target.exists = status.exists;
    target.is_dir = status.is_dir;
    target.folder = std::move(*folder);
    return target;
}

// Agent rank is compared before scope: a project target of claude (0, then 1) comes before a
// global target of codex (1, then 0).
Result<std::vector<TargetRecord>> list_targets(Connection& connection) {
    return query_targets(connection, std::string(kSelect) + "ORDER BY " + std::string(kAgentRank) + " ASC, " +
                                         std::string(kScopeRank) + " ASC, lower(name) ASC");
}

Result<std::vector<TargetRecord>> list_targets_by_agent(Connection& connection, AgentId agent) {
    return query_targets(connection,
                         std::string(kSelect) + "WHERE agent_id = ?1 ORDER BY " + std::string(kScopeRank) +
                             " ASC, lower(name) ASC",
                         as_db_str(agent));
}

// Two layers of result: an error means the query or the mapping failed, while an empty optional
// means that no row has this id. Callers must test both before they dereference.
Result<std::optional<TargetRecord>> find_target_by_id(Connection& connection, std::string_view id) {
    return database::query_optional(connection, std::string(kSelect) + "WHERE id = ?1 LIMIT 1", target_from_row, id);
}

Result<std::string> normalize_name(std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty()) return fail(AppError::invalid_input("Target name cannot be empty"));
    return std::string(trimmed);
}

Result<void> require_absolute_target(const std::filesystem::path& folder) {
    if (folder.is_absolute()) return {};
    return fail(AppError::invalid_input("Target path must be absolute: " + debug_quote(path_to_text(folder))));
}

Result<std::optional<std::string>> normalize_optional_path(const std::optional<std::string>& path) {
    // Blank text counts as absent, so clearing the field in a form and leaving it out have the
    // same effect.
    if (!path || is_blank(*path)) return std::nullopt;
    // Absoluteness is not required here, unlike for the target's own path.
    auto normalized = path_utils::normalize_path(*path);
    if (!normalized) return fail(normalized.error());
    return std::optional<std::string>(std::move(*normalized));
}

Result<TargetRecord> require_target_by_id(Connection& connection, std::string_view id) {
    auto found = find_target_by_id(connection, id);
    if (!found) return fail(found.error());
    if (!*found) return fail(target_not_found(id));
    return std::move(**found);
}

// Nothing is written until all fields have passed normalization, and the id is made here rather
// than taken from the request.
Result<TargetRecord> create_target(Connection& connection, const CreateTargetRequest& request) {
    auto fields = normalize_fields(request.name, request.path, request.project_root);
    if (!fields) return fail(fields.error());
    const std::string now = now_rfc3339();
    const std::string id = new_uuid_v4();
    // One clock reading is bound to both time columns, so a new row has equal created_at and
    // updated_at.
    auto inserted = database::execute(
        connection,
        "INSERT INTO targets (id, agent_id, name, scope, path, project_root, deploy_strategy, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        id, as_db_str(request.agent_id), fields->name, as_db_str(request.scope), fields->path, fields->project_root,
        as_db_str(request.deploy_strategy), now, now);
    if (!inserted) return fail(inserted.error());
    // The row is read back because exists, is_dir and the native folder come from target_from_row,
    // not from the request.
    auto created = find_target_by_id(connection, id);
    if (!created) return fail(created.error());
    if (!*created) return fail(AppError::invalid_input("Target not found after create: " + id));
    return std::move(**created);
}

Result<TargetRecord> update_target(Connection& connection, const UpdateTargetRequest& request) {
    // An UPDATE that matches no row is not an error in SQL, so the lookup has to come first to
    // report an unknown id.
    auto existing = find_target_by_id(connection, request.id);
    if (!existing) return fail(existing.error());
    if (!*existing) return fail(target_not_found(request.id));
    auto fields = normalize_fields(request.name, request.path, request.project_root);
    if (!fields) return fail(fields.error());
    auto updated = database::execute(
        connection,
        "UPDATE targets SET agent_id = ?1, name = ?2, scope = ?3, path = ?4, project_root = ?5, "
        "deploy_strategy = ?6, updated_at = ?7 WHERE id = ?8",
        as_db_str(request.agent_id), fields->name, as_db_str(request.scope), fields->path, fields->project_root,
        as_db_str(request.deploy_strategy), now_rfc3339(), request.id);
    if (!updated) return fail(updated.error());
    // Looked up again so that the result reflects the new path and its status; the record in
    // `existing` holds the old values.
    auto reread = find_target_by_id(connection, request.id);
    if (!reread) return fail(reread.error());
    if (!*reread) return fail(target_not_found(request.id));
    return std::move(**reread);
}

// Runs without a lookup, unlike update_target, so deleting the same id twice succeeds both times.
Result<void> delete_target(Connection& connection, std::string_view id) {
    return database::execute(connection, "DELETE FROM targets WHERE id = ?1", id);
}

}  // namespace dornavelt::services::targets
