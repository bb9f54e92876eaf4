#pragma once

// The folders an install unpacks into: one per attempt under the staging root, removed again with everything in it
// when the attempt is over, whatever the package holds (a folder of its own named "Staging" included).

#include <filesystem>
#include <utility>

#include "error/app_error.hpp"

namespace dornavelt::services::market {

// The staging root: path_utils::kRegistryUnpackFolder beside the Vault.
std::filesystem::path staging_root(const std::filesystem::path& vault);
// Removes the per-install folders that a process ended during an install left in the staging root.
void remove_staging_leftovers(const std::filesystem::path& staging_root);

class StagingFolder {
public:
    // Creates the staging root (with its parents), then a new folder named by a fresh UUID inside it.
    static Result<StagingFolder> create(const std::filesystem::path& staging_root);

    StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    // Removes the folder; a failure is ignored.
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// An unpacked package: its folder and the one folder in it that holds SKILL.md.
struct StagedSkill {
    StagingFolder folder;
    std::filesystem::path root;
};

}  // namespace dornavelt::services::market
