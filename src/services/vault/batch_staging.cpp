#include "services/vault/batch_staging.hpp"

#include <string>
#include <system_error>

#include "services/path_utils/work_names.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

BatchStaging::BatchStaging(fs::path vault) : vault_(std::move(vault)) {}

BatchStaging::~BatchStaging() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

Result<fs::path> BatchStaging::folder() {
    std::lock_guard lock(mutex_);
    if (!folder_.empty()) return folder_;
    fs::path folder = vault_ / (std::string(path_utils::kVaultStagingPrefix) + new_uuid_v4());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    folder_ = folder;
    return folder;
}

}  // namespace dornavelt::services::vault
