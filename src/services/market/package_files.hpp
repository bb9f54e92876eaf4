#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::market {

// Creates the missing parent folders of `path`, then the file itself for writing (truncated when present), with the
// permission bits 0666 less the process's mask; a package's own modes are never applied.
Result<UniqueFd> create_package_file(const std::filesystem::path& path);

}  // namespace dornavelt::services::market
