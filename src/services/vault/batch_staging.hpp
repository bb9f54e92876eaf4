#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "error/app_error.hpp"
#include "services/file_copy/staged_folder.hpp"

namespace dornavelt::services::vault {

// The one hidden folder of the Vault that a batch stages its copies in, made on first use and removed with this
// object. Creating an entry and renaming one into place both take the lock of the folder they change, so copies
// made straight in the Vault would make every rename that places a skill queue behind the copies' new folders.
// Leftovers of a crash go at start-up as every Vault staging folder does.
class BatchStaging {
public:
    explicit BatchStaging(std::filesystem::path vault);
    BatchStaging(const BatchStaging&) = delete;
    BatchStaging& operator=(const BatchStaging&) = delete;

    Result<std::filesystem::path> folder();

private:
    std::filesystem::path vault_;
    std::mutex mutex_;
    std::optional<file_copy::StagedFolder> folder_;  // none until made
};

}  // namespace dornavelt::services::vault
