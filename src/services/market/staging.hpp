#pragma once

// The folders an install unpacks into: one per attempt under the staging root, removed again with everything in it
// when the attempt is over, whatever the package holds (a folder of its own named "Staging" included).

#include <filesystem>

#include "error/app_error.hpp"
#include "services/file_copy/staged_folder.hpp"

namespace dornavelt::services::market {

// The staging root: path_utils::kRegistryUnpackFolder beside the Vault.
std::filesystem::path staging_root(const std::filesystem::path& vault);
// Removes the per-install folders that a process ended during an install left in the staging root.
void remove_staging_leftovers(const std::filesystem::path& staging_root);

// Creates the staging root (with its parents), then a new folder named by a fresh UUID inside it, removed with what
// it holds when the answer goes.
Result<file_copy::StagedFolder> new_unpack_folder(const std::filesystem::path& staging_root);

// An unpacked package: its folder and the one folder in it that holds SKILL.md.
struct StagedSkill {
    file_copy::StagedFolder folder;
    std::filesystem::path root;
};

}  // namespace dornavelt::services::market
