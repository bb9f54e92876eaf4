/*
 * Stores work records as rows of work_records, with one SQL statement per call and no state
 * between calls. Payloads pass through as plain text; the typed templates in the header turn them
 * into JSON and back.
 */
#include "services/database/work_records.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace dornavelt::services::database {

namespace {

Result<WorkRecord> record_from_row(const Statement& row) {
    WorkRecord record;
    // Entry i receives column i, so this order must match the column list of kSelect: column 3
    // fills payload_json.
    std::string* const texts[] = {&record.id, &record.kind, &record.scope, &record.payload_json, &record.created_at};
    for (int i = 0; i < 5; ++i) {
        // A NULL or non-text column is an error here, and query_all then fails the whole listing.
        auto text = row.column_text(i);
        if (!text) return fail(text.error());
        *texts[i] = std::move(*text);
    }
    return record;
}

// The trailing space matters: list_work_records appends its WHERE directly.
constexpr std::string_view kSelect = "SELECT id, kind, scope, payload_json, created_at FROM work_records ";

}  // namespace

Result<void> insert_work_record(Connection& db, const WorkRecord& record) {
    return execute(db,
                   "INSERT INTO work_records (id, kind, scope, payload_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                   record.id, record.kind, record.scope, record.payload_json, record.created_at);
}

Result<void> update_work_payload(Connection& db, std::string_view id, std::string_view payload_json) {
    // Arguments bind by number, not by place in the text: id is ?1 although ?2 comes first.
    return execute(db, "UPDATE work_records SET payload_json = ?2 WHERE id = ?1", id, payload_json);
}

Result<void> delete_work_record(Connection& db, std::string_view id) {
    // An id without a row still succeeds, so settling a record twice is no error.
    return execute(db, "DELETE FROM work_records WHERE id = ?1", id);
}

Result<void> delete_work_records(Connection& db, std::string_view kind, std::string_view scope) {
    return execute(db, "DELETE FROM work_records WHERE kind = ?1 AND scope = ?2", kind, scope);
}

Result<std::vector<WorkRecord>> list_work_records(Connection& db, std::string_view kind,
                                                  std::optional<std::string_view> scope) {
    if (scope) {
        // rowid gives records with equal created_at a fixed order.
        return query_all(db, std::string(kSelect) + "WHERE kind = ?1 AND scope = ?2 ORDER BY created_at, rowid",
                         record_from_row, kind, *scope);
    }
    return query_all(db, std::string(kSelect) + "WHERE kind = ?1 ORDER BY created_at, rowid", record_from_row, kind);
}

Result<void> settle_record(Connection& db, std::string_view id) { return delete_work_record(db, id); }

void report_left_record(std::string_view kind, std::string_view scope, std::string_view why) {
    // The views need not end in a null byte, so each goes with its length as the precision.
    std::fprintf(stderr, "Dornavelt left a recorded %.*s of %.*s alone: %.*s\n", static_cast<int>(kind.size()),
                 kind.data(), static_cast<int>(scope.size()), scope.data(), static_cast<int>(why.size()), why.data());
}

}  // namespace dornavelt::services::database
