#pragma once

// The program's record of its own work in progress: a hidden work folder it is about to make, a folder on its way to
// the backups, a skill folder being placed in the Vault. A record is written and committed before the work it names
// begins and removed once the work has ended, so that after a kill start-up (or the next run on the same place)
// settles exactly what this program started, and nothing found on disk alone is ever taken for its own.
//
// Records are committed at once: never call these inside an open transaction whose commit could come after the work.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::database {

struct WorkRecord {
    std::string id;            // a UUID; a work folder's name carries it
    std::string kind;          // what the work is, named by the module that does it
    std::string scope;         // where it happens: a target's id, or a name of the program's own folders
    std::string payload_json;  // what the kind needs to settle it, in the output form
    std::string created_at;
};

Result<void> insert_work_record(Connection& db, const WorkRecord& record);

// Replaces the payload (a move that reached its next phase); an unknown id changes nothing.
Result<void> update_work_payload(Connection& db, std::string_view id, std::string_view payload_json);

Result<void> delete_work_record(Connection& db, std::string_view id);

// Removes every record of one kind in one scope.
Result<void> delete_work_records(Connection& db, std::string_view kind, std::string_view scope);

// The records of one kind, all scopes when none is given, oldest first.
Result<std::vector<WorkRecord>> list_work_records(Connection& db, std::string_view kind,
                                                  std::optional<std::string_view> scope = std::nullopt);

}  // namespace dornavelt::services::database
