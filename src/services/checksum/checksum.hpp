#pragma once

#include <filesystem>
#include <string>

#include "error/app_error.hpp"

namespace dornavelt::services::checksum {

// The content identity of a folder: SHA-256, as 64 lower-case hex digits, over each regular file below it (links
// below the folder are neither hashed nor entered), in component-wise byte order of the relative paths, each fed as
// relative path, 0x00, contents, 0x00. Walk failures give DirWalk, unreadable files Io.
Result<std::string> directory_checksum(const std::filesystem::path& folder);

}  // namespace dornavelt::services::checksum
