#pragma once

#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "error/app_error.hpp"

namespace dornavelt::services::vault {

// The folders a batch stages its copies in: one hidden staging folder in the Vault for each thread that copies.
// Creating a folder and renaming one into place both take the lock of the folder they change, so copies staged
// straight in the Vault made every rename that places a skill queue behind the other threads' new folders. Leftovers
// of a crash go at start-up as every staging folder does; the rest go with this object.
class BatchStaging {
public:
    explicit BatchStaging(std::filesystem::path vault);
    BatchStaging(const BatchStaging&) = delete;
    BatchStaging& operator=(const BatchStaging&) = delete;
    ~BatchStaging();

    // The calling thread's folder, made on its first call.
    Result<std::filesystem::path> folder();

private:
    std::filesystem::path vault_;
    std::mutex mutex_;
    std::vector<std::pair<std::thread::id, std::filesystem::path>> folders_;
};

}  // namespace dornavelt::services::vault
