#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace dornavelt {

// Removes, with everything in them, the entries of `folder` whose names `is_leftover` accepts: the staging folders
// that a process ended during its work left behind. A failure is said on standard error, with what it left; a missing
// folder has nothing to remove.
void remove_leftovers(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_leftover);

}  // namespace dornavelt
