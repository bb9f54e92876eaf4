#pragma once

#include <string_view>

namespace dornavelt::services::path_utils {

// Names of what a run keeps in a target folder while it works there. Hidden, so that no slug can take one.
inline constexpr std::string_view kMovingPrefix = ".dornavelt-moving-";    // a folder on its way to the backups
inline constexpr std::string_view kStagingPrefix = ".dornavelt-staging-";  // a copy on its way into place

// The entry is such work in progress, never a skill of the folder.
inline bool is_work_in_progress(std::string_view name) {
    return name.starts_with(kMovingPrefix) || name.starts_with(kStagingPrefix);
}

}  // namespace dornavelt::services::path_utils
