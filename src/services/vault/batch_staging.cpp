/*
 * Hands concurrent callers one shared staging path: the mutex covers both the check and the
 * creation, so two threads cannot each make a folder.
 */
#include "services/vault/batch_staging.hpp"

#include <string>
#include <system_error>

#include "services/path_utils/work_names.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

BatchStaging::BatchStaging(fs::path vault) : vault_(std::move(vault)) {}

Result<fs::path> BatchStaging::folder() {
    std::lock_guard lock(mutex_);
    if (folder_) return folder_->path();
    fs::path folder = vault_ / (std::string(path_utils::kVaultStagingPrefix) + new_uuid_v4());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    auto staged = file_copy::StagedFolder::adopt(std::move(folder));
    if (!staged) return fail(staged.error());
    // Stored only once adopted, so after a failure the next call starts over with a new name.
    return folder_.emplace(std::move(*staged)).path();
}

}  // namespace dornavelt::services::vault
