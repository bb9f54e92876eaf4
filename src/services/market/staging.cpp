/*
 * Places, creates and clears the folders packages are unpacked into. Creation and clean-up are
 * tied by name: new_unpack_folder uses a v4 UUID and remove_staging_leftovers selects with
 * is_uuid_v4, so both must change together.
 */
#include "services/market/staging.hpp"

#include <system_error>

#include "services/path_utils/work_names.hpp"
#include "util/leftovers.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::market {

namespace fs = std::filesystem;

fs::path staging_root(const fs::path& vault) { return vault.parent_path() / path_utils::kRegistryUnpackFolder; }

void remove_staging_leftovers(const fs::path& staging_root) { remove_leftovers(staging_root, is_uuid_v4); }

Result<file_copy::StagedFolder> new_unpack_folder(const fs::path& staging_root) {
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec) return fail(AppError::io(ec.value()));
    fs::path folder = staging_root / new_uuid_v4();
    // An existing folder gives false without an error, reported as EEXIST, so only a folder made
    // here is adopted.
    if (!fs::create_directory(folder, ec)) return fail(AppError::io(ec ? ec.value() : EEXIST));
    return file_copy::StagedFolder::adopt(std::move(folder));
}

}  // namespace dornavelt::services::market
