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

// The work folders of the program's own folders in ~/.dornavelt. Nothing but the program writes there, so start-up
// removes every one of them that a process ended during its work left behind.
// A copy on its way into the Vault, and a batch import's folder of such copies, directly in the Vault.
inline constexpr std::string_view kVaultStagingPrefix = ".install-";
// The folder beside the Vault where registry downloads unpack, one folder named by a UUID per install.
inline constexpr std::string_view kRegistryUnpackFolder = "Staging";

}  // namespace dornavelt::services::path_utils
