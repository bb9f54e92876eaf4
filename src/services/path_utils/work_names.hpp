#pragma once

// The names of every hidden work folder this program makes, and what start-up does with those a killed process left.
// A work folder is made only under a new name that the program has first recorded in its own data folder; start-up
// and later runs settle recorded names only, so an entry found with a similar name is the user's.

#include <string>
#include <string_view>

#include "util/uuid.hpp"

namespace dornavelt::services::path_utils {

// ---- In a target folder ----
// The target's own folder, beside the manifest: on the target's file system, so that a rename out of it is atomic,
// and where agents and peers listing the target never take an entry for a skill.
inline constexpr std::string_view kTargetWorkFolder = ".dornavelt";
// A copy on its way into place. Removed at start-up when its run recorded it.
inline constexpr std::string_view kTargetStagingPrefix = "staging-";
// A user's folder on its way to Backups on another file system. Its recorded move is completed or rolled back at
// start-up.
inline constexpr std::string_view kTargetAsidePrefix = "aside-";

// ---- In the Vault and the registry staging folder ----

// ---- Helpers ----
inline std::string new_work_name(std::string_view prefix) { return std::string(prefix) + new_uuid_v4(); }

// The name has the form new_work_name(prefix) gives.
inline bool is_work_name(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && is_uuid_v4(name.substr(prefix.size()));
}

// The work folders of the program's own folders in ~/.dornavelt. Nothing but the program writes there, so start-up
// removes every one of them that a process ended during its work left behind.
// A copy on its way into the Vault, and a batch import's folder of such copies, directly in the Vault.
inline constexpr std::string_view kVaultStagingPrefix = ".install-";
// The folder beside the Vault where registry downloads unpack, one folder named by a UUID per install.
inline constexpr std::string_view kRegistryUnpackFolder = "Staging";

}  // namespace dornavelt::services::path_utils
