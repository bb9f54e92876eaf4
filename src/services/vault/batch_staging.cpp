#include "services/vault/batch_staging.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "services/vault/import.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

BatchStaging::BatchStaging(fs::path vault, std::size_t plans) : vault_(std::move(vault)), per_thread_(plans > 1) {}

BatchStaging::~BatchStaging() {
    for (const auto& [thread, folder] : folders_) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

Result<fs::path> BatchStaging::folder() {
    if (!per_thread_) return vault_;
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    const auto mine = std::ranges::find(folders_, me, &std::pair<std::thread::id, fs::path>::first);
    if (mine != folders_.end()) return mine->second;
    fs::path folder = vault_ / (std::string(kStagingPrefix) + new_uuid_v4());
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io(ec.value()));
    folders_.emplace_back(me, folder);
    return folder;
}

}  // namespace dornavelt::services::vault
