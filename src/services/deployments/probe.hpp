#pragma once

#include <filesystem>

namespace dornavelt::services::deployments {

// Something stands at the path: an entry of any kind, looked at without following a final link, so that a dangling
// link counts.
bool stands_at(const std::filesystem::path& path);

// The path's metadata, following links, can be read.
bool path_exists(const std::filesystem::path& path);

}  // namespace dornavelt::services::deployments
