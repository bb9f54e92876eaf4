#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "models/library.hpp"

namespace dornavelt::services::sources {

// The agents' usual skill folders under the home folder, in their fixed order.
std::vector<ScanSource> default_scan_sources(const std::filesystem::path& home);

// `exists` is true when the path is a directory, following links; any failure counts as false.
ScanSource source(std::string label, const std::filesystem::path& path, bool is_default);

}  // namespace dornavelt::services::sources
