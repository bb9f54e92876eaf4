#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "models/library.hpp"

namespace dornavelt::services::path_utils {

// "~" is the home folder and "~/rest" the home folder joined with rest; every other text names the native path it
// stands for (native_path), which is the text unchanged unless it lies under a home folder whose name is not UTF-8.
Result<std::filesystem::path> expand_tilde(std::string_view text);

// Trims the text and expands a leading tilde; nothing else (relative stays relative, links are not resolved).
Result<std::string> normalize_path(std::string_view text);
// The same, as the native path for file work.
Result<std::filesystem::path> normalize_native_path(std::string_view text);

// The normalised path with whether it exists and is a folder, both following links (a dangling link is missing).
Result<PathStatus> path_info(std::string_view text);
// The same for a native path that is already normalised.
PathStatus path_status(const std::filesystem::path& path);

}  // namespace dornavelt::services::path_utils
