/*
 * Forwards the target commands to services::targets, each as one closure given to locked, which
 * supplies the connection. The requests and ids are captured by reference, which holds because
 * locked hands back the closure's own result before the command returns.
 */
#include "commands/targets.hpp"

#include "commands/db_lock.hpp"
#include "services/targets/targets.hpp"
#include "util/folder_opener.hpp"

namespace dornavelt::commands {

using services::database::Connection;

CommandResult<std::vector<TargetRecord>> list_targets(AppState& state) {
    return locked(state, [&](Connection& db) { return services::targets::list_targets(db); });
}

CommandResult<TargetRecord> create_target(CreateTargetRequest request, AppState& state) {
    return locked(state, [&](Connection& db) { return services::targets::create_target(db, request); });
}

CommandResult<TargetRecord> update_target(UpdateTargetRequest request, AppState& state) {
    return locked(state, [&](Connection& db) { return services::targets::update_target(db, request); });
}

CommandResult<void> delete_target(std::string target_id, AppState& state) {
    return locked(state, [&](Connection& db) { return services::targets::delete_target(db, target_id); });
}

CommandResult<void> open_target_folder(std::string target_id, AppState& state) {
    return locked(state, [&](Connection& db) -> CommandResult<void> {
        auto target = services::targets::require_target_by_id(db, target_id);
        // An unknown id, or a failed lookup, ends here with its display text, so the opener starts
        // only with a folder taken from a target record.
        if (!target) return std::unexpected(target.error().display());
        return open_folder(target->folder);
    });
}

}  // namespace dornavelt::commands
