#pragma once

#include <filesystem>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

// Copies what stands at `source` without following a final link: a folder through copy_dir_recursive, a link
// re-created with the same link text, a regular file with its contents and permission bits. Anything else (a pipe,
// a socket, a device) is an Io error.
Result<void> copy_path(const std::filesystem::path& source, const std::filesystem::path& destination);

// Everything `from` still holds, written to `to`.
Result<void> copy_file_contents(int from, int to);

// Creates `destination` (default permissions) and copies each entry of `source` into it with copy_path. The first
// error ends the copy; what was copied stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace dornavelt::services::deployments
