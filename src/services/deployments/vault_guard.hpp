#pragma once

#include <filesystem>
#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

// The absolute form in which the Vault guard compares paths: "~" expanded, relative paths taken from the current
// folder, links resolved wherever the path exists, and ".." applied where the system would apply it once the missing
// folders were created.
Result<std::filesystem::path> comparable_path(std::string_view path_text);

// True when the target is the Vault or lies below it, compared component by component after comparable_path (so a
// sibling such as "Vault-old" is not inside, while a route through a link or ".." into the Vault is).
Result<bool> target_path_is_inside_vault(std::string_view target_path, std::string_view vault_path);

// The guard as every run applies it: a target inside the Vault is InvalidInput "Target path cannot be the Vault
// directory or a child of it"; the guard's own errors pass through.
Result<void> refuse_target_inside_vault(std::string_view target_path, std::string_view vault_path);

}  // namespace dornavelt::services::deployments
