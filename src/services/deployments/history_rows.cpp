#include "services/deployments/history_rows.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "util/uuid.hpp"

namespace dornavelt::services::deployments {
namespace {

// Fresh random ids, handed out in ascending order: the rows then enter the index on their id from one end to the
// other, so that a run reads and writes each of its pages once, instead of one page at random per row, which once
// the history outgrows the database's cache costs a read and a write per row.
std::vector<std::string> ascending_row_ids(size_t count) {
    std::vector<std::string> ids(count);
    for (std::string& id : ids) id = new_uuid_v4();
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

// The run, its items and its proofs in one transaction: one commit instead of one per row, and no run left with part
// of its items, or placements without their proofs, when a write fails.
Result<void> record_deployment(database::Connection& connection, const DeploymentResult& result,
                               const ProofChanges& proofs) {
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
    const std::vector<std::string> ids = ascending_row_ids(result.items.size());
    for (size_t i = 0; i < result.items.size(); ++i) {
        const DeploymentItem& item = result.items[i];
        auto row = database::execute(
            connection,
            "INSERT INTO deployment_items (id, deployment_id, target_id, skill_id, slug, source_path, target_path, "
            "checksum, action, backup_path, created_at) "
            "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11 WHERE EXISTS (SELECT 1 FROM skills WHERE id = ?4)",
            ids[i], result.id, result.target_id, item.skill_id, item.slug, item.source_path, item.target_path,
            item.checksum, wire_text(item.action), item.backup_path, result.created_at);
        if (!row) return row;
    }
    if (auto proven = apply_proof_changes(connection, result.target_id, proofs); !proven) return proven;
    return transaction->commit();
}

}  // namespace dornavelt::services::deployments
