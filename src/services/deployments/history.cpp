/*
 * Reads recorded runs back from the database, newest first. list_deployment_runs fetches a bounded
 * window of runs with their item counts, and list_deployment_history builds on it by filling in
 * the items of each run with a further query. Errors are treated in two ways: a column that cannot
 * be read fails the query it belongs to, while a text that names no known enum value is replaced
 * by a default.
 */
#include "services/deployments/history.hpp"

#include <algorithm>

namespace dornavelt::services::deployments {
namespace {
using database::Statement;

// The window of runs is chosen before their items are counted, so the cost follows the window, not the whole
// history. Ties in time come in id order, as the grouping by id gave them before.
constexpr std::string_view kRunsQuery =
    "SELECT d.id, d.target_id, COALESCE(targets.name, d.target_id) AS target_name, "
    "d.agent_id, d.subject_id, d.mode, d.status, d.message, d.created_at, "
    "(SELECT COUNT(*) FROM deployment_items i WHERE i.deployment_id = d.id) AS item_count, "
    "(SELECT COUNT(*) FROM deployment_items i WHERE i.deployment_id = d.id AND i.backup_path IS NOT NULL) "
    "AS backup_count "
    "FROM (SELECT * FROM deployments ORDER BY created_at DESC, id ASC LIMIT ?1) AS d "
    "LEFT JOIN targets ON targets.id = d.target_id "
    "ORDER BY d.created_at DESC, d.id ASC";

// item_from_row reads these columns by position, 0 to 4, so the order here and the indexes there
// must change together.
constexpr std::string_view kItemsQuery =
    "SELECT skill_id, slug, target_path, action, backup_path FROM deployment_items WHERE deployment_id = ?1 "
    "ORDER BY slug ASC";

// The stored texts are read leniently: anything unknown falls back to the given value.
template <class E>
E lenient(std::string_view text, E fallback) {
    // A mode text that this program does not know, for example, is read as DeploymentMode::Skill,
    // so one odd row does not make the whole list fail.
    return enum_from_text<E>(text).value_or(fallback);
}

Result<DeploymentHistoryRecord> run_from_row(const Statement& row) {
    DeploymentHistoryRecord run;
    // Holds the first failure. Once it is set, both lambdas return without reading, so the calls
    // below need no checks of their own and the error returned is that of the first bad column.
    std::optional<AppError> failure;
    auto text = [&](int index, std::string& out) {
        if (failure) return;
        auto value = row.column_text(index);
        if (value) out = std::move(*value); else failure = value.error();
    };
    auto number = [&](int index, int64_t& out) {
        if (failure) return;
        auto value = row.column_int64(index);
        if (value) out = *value; else failure = value.error();
    };
    // The enum columns are read as plain text first and converted only after the failure check, so
    // a read error is not mistaken for an unknown value.
    std::string agent, mode, status;
    text(0, run.id);
    text(1, run.target_id);
    text(2, run.target_name);
    // This is the target's id when the targets table no longer has a row for it.
    text(3, agent);
    text(4, run.subject_id);
    text(5, mode);
    text(6, status);
    text(7, run.message);
    text(8, run.created_at);
    // Both counts are worked out by the query itself, so they are right even for a caller that
    // never loads the items.
    number(9, run.item_count);
    number(10, run.backup_count);
    if (failure) return fail(std::move(*failure));
    run.agent_id = lenient(agent, AgentId::Custom);
    run.mode = lenient(mode, DeploymentMode::Skill);
    run.status = lenient(status, DeploymentStatus::Success);
    return run;
}

Result<DeploymentHistoryItem> item_from_row(const Statement& row) {
    auto skill_id = row.column_text(0);
    if (!skill_id) return fail(skill_id.error());
    auto slug = row.column_text(1);
    if (!slug) return fail(slug.error());
    auto target_path = row.column_text(2);
    if (!target_path) return fail(target_path.error());
    auto action = row.column_text(3);
    if (!action) return fail(action.error());
    // The one column that may be null: null means that no backup was recorded for the item, and is
    // not a failure.
    auto backup_path = row.column_optional_text(4);
    if (!backup_path) return fail(backup_path.error());
    return DeploymentHistoryItem{std::move(*skill_id), std::move(*slug), std::move(*target_path),
                                 lenient(*action, DeploymentItemAction::Copied), std::move(*backup_path)};
}

Result<std::vector<DeploymentHistoryItem>> run_items(database::Connection& connection, std::string_view run_id) {
    return database::query_all(connection, kItemsQuery, item_from_row, run_id);
}

}  // namespace

Result<std::vector<DeploymentHistoryRecord>> list_deployment_runs(database::Connection& connection,
                                                                  std::optional<int64_t> limit) {
    // No limit gives 20, while 0 and -5 become 1 and 500 becomes 100. The lower bound matters
    // because SQLite takes a negative LIMIT as no limit at all.
    const int64_t effective = limit ? std::clamp<int64_t>(*limit, 1, 100) : 20;
    return database::query_all(connection, kRunsQuery, run_from_row, effective);
}

Result<std::vector<DeploymentHistoryRecord>> list_deployment_history(database::Connection& connection,
                                                                     std::optional<int64_t> limit) {
    // The limit also bounds the work below: with at most 100 runs, there are at most 100 item
    // queries after this one.
    auto runs = list_deployment_runs(connection, limit);
    if (!runs) return runs;
    // A run whose items cannot be read is still listed, with its counts and no items.
    for (DeploymentHistoryRecord& run : *runs) {
        auto items = run_items(connection, run.id);
        if (items) run.items = std::move(*items);
    }
    return runs;
}

}  // namespace dornavelt::services::deployments
