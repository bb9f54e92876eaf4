#include "services/deployments/history_rows.hpp"

#include "util/uuid.hpp"

namespace dornavelt::services::deployments {

// The run and its items in one transaction: one commit instead of one per row, and no run left with part of its
// items when a write fails.
Result<void> record_deployment(database::Connection& connection, const DeploymentResult& result) {
    auto transaction = database::Transaction::begin(connection, database::Transaction::Behavior::Immediate);
    if (!transaction) return fail(transaction.error());
    auto run = database::execute(
        connection,
        "INSERT INTO deployments (id, target_id, agent_id, subject_id, subject_kind, mode, status, message, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        result.id, result.target_id, as_db_str(result.agent_id), result.subject_id,
        wire_text(subject_kind_for(result.mode)), wire_text(result.mode), wire_text(result.status), result.message,
        result.created_at);
    if (!run) return run;
    for (const DeploymentItem& item : result.items) {
        auto row = database::execute(
            connection,
            "INSERT INTO deployment_items (id, deployment_id, target_id, skill_id, slug, source_path, target_path, "
            "checksum, action, backup_path, created_at) "
            "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11 WHERE EXISTS (SELECT 1 FROM skills WHERE id = ?4)",
            new_uuid_v4(), result.id, result.target_id, item.skill_id, item.slug, item.source_path, item.target_path,
            item.checksum, wire_text(item.action), item.backup_path, result.created_at);
        if (!row) return row;
    }
    return transaction->commit();
}

}  // namespace dornavelt::services::deployments
