#pragma once

#include <filesystem>
#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

// The absolute form in which the Vault guard compares paths: "~" expanded, relative paths taken from the current
// folder, links resolved wherever the path exists, and ".." applied where the system would apply it once the missing
// folders were created.
Result<std::filesystem::path> comparable_path(std::string_view path_text);
// The same for a native path (nothing to expand).
Result<std::filesystem::path> comparable_native_path(const std::filesystem::path& path);

// True when the target is the Vault or lies below it: compared component by component after comparable_path (so a
// sibling such as "Vault-old" is not inside, while a route through a link or ".." into the Vault is), and by device
// and inode numbers, so that a route through a bind mount of the Vault or of a folder above it is caught too: the
// target or one of the folders on its way is the Vault, or is the Vault's parent (~/.dornavelt) followed by the
// Vault's name. The Vault is its native folder, never the display text.
Result<bool> target_path_is_inside_vault(std::string_view target_path, const std::filesystem::path& vault);

// The guard as every run applies it: a relative target path is refused with create_target's text (a row written by
// other means may hold one); a target inside the Vault is InvalidInput "Target path cannot be the Vault directory or
// a child of it"; so are, each with its own text and judged the same way, the Vault's parent folder itself (not its
// other children), the Backups folder beside the Vault and anything in it, and the application-data folder that
// holds the database and anything in it. The guard's own errors pass through.
Result<void> refuse_program_folder_target(std::string_view target_path, const std::filesystem::path& vault);

}  // namespace dornavelt::services::deployments
