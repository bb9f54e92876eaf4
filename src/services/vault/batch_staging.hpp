#pragma once

#include <cstddef>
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
// of a crash go at start-up as every staging folder does; the rest go with this object. A batch of one plan stages
// straight in the Vault, as a single import does: nothing copies beside it, and a folder of its own would cost more
// than its copy.
class BatchStaging {
public:
    BatchStaging(std::filesystem::path vault, std::size_t plans);
    BatchStaging(const BatchStaging&) = delete;
    BatchStaging& operator=(const BatchStaging&) = delete;
    ~BatchStaging();

    // The calling thread's folder, made on its first call.
    Result<std::filesystem::path> folder();

private:
    std::filesystem::path vault_;
    bool per_thread_;
    std::mutex mutex_;
    std::vector<std::pair<std::thread::id, std::filesystem::path>> folders_;
};

}  // namespace dornavelt::services::vault
