#pragma once

// The record of a move across file systems under way, kept in the program's database before anything moves, so that
// a process killed during the move leaves enough for a later one to complete it or roll it back. It holds names only:
// the aside in the target's work folder, the original's name in the target, and the copy's stamp and name in the
// target's backup folder; every path is rebuilt from the target and the backups folder when the record is read. The
// target folder's identity tells whether its path still leads to the folder the move began in.

#include <filesystem>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/probe.hpp"

namespace dornavelt::services::deployments {

enum class MovePhase {
    Copying,  // the aside folder holds the whole original; the copy at the destination may be partial
    Copied,   // the copy is whole and written out; the aside may have been emptied in part
};

struct MoveRecord {
    std::string id;                   // the work record's
    std::filesystem::path target;     // the folder the original stood in
    std::filesystem::path work;       // the target's work folder, which holds the aside
    std::string aside_name;           // path_utils::kTargetAsidePrefix and a UUID
    std::string original_name;
    std::filesystem::path destination;  // <backups>/<target id>/<stamp>/<name>
    MovePhase phase = MovePhase::Copying;
    EntryIdentity target_identity;  // the target folder's when the move began

    std::filesystem::path aside() const { return work / aside_name; }
    std::filesystem::path original() const { return target / original_name; }
};

// Records a move of `path` (an entry of a target) to `destination` (in the target's stamp folder of the backup tree)
// in phase Copying, before anything moves. The aside goes to the target's work folder, made when missing.
Result<MoveRecord> begin_move(database::Connection& db, std::string_view target_id, const std::filesystem::path& path,
                              const std::filesystem::path& destination);

Result<void> set_phase(database::Connection& db, MoveRecord& record, MovePhase phase);

Result<void> end_move(database::Connection& db, const MoveRecord& record);

// The moves recorded for the target, their paths rebuilt and checked; a record that names anything outside the
// target's work folder and its backup folder, or a link along the way, is reported on stderr and left as it is.
Result<std::vector<MoveRecord>> moves_under_way(database::Connection& db, std::string_view target_id,
                                                const std::filesystem::path& target,
                                                const std::filesystem::path& backups);

// Writes out the folder's entries (a rename or removal in it).
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace dornavelt::services::deployments
