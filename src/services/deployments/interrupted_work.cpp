#include "services/deployments/interrupted_work.hpp"

#include <string>
#include <system_error>

#include "services/deployments/cross_fs_move.hpp"
#include "services/path_utils/work_names.hpp"
#include "services/targets/targets.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

Result<bool> history_holds_backup(database::Connection& connection, const fs::path& backup) {
    auto row = database::query_optional(
        connection, "SELECT 1 FROM deployment_items WHERE backup_path = ?1 LIMIT 1",
        [](const database::Statement&) -> Result<bool> { return true; }, path_to_text(backup));
    if (!row) return fail(row.error());
    return row->has_value();
}

Result<void> remove_staging_copies(const fs::path& target) {
    std::error_code ec;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(path_utils::kStagingPrefix)) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
        if (removed) return fail(AppError::io(removed.value()));
    }
    return {};
}

}  // namespace

Result<void> settle_target_folder(database::Connection& connection, const fs::path& target) {
    for (MoveRecord& record : moves_under_way(target)) {
        auto recorded = history_holds_backup(connection, record.destination);
        if (!recorded) return fail(recorded.error());
        if (auto settled = settle_interrupted_move(std::move(record), *recorded); !settled) return settled;
    }
    return remove_staging_copies(target);
}

void settle_saved_targets(database::Connection& connection) {
    auto targets = targets::list_targets(connection);
    if (!targets) return;
    for (const TargetRecord& target : *targets) settle_target_folder(connection, target.folder);
}

}  // namespace dornavelt::services::deployments
