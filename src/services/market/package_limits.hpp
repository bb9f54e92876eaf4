#pragma once

// What one install may bring in. More than a limit is refused; exactly the limit passes.

#include <cstddef>
#include <cstdint>

#include "error/app_error.hpp"

namespace dornavelt::services::market {

inline constexpr uint64_t kMaxDownloadBytes = 10ull << 20;
inline constexpr size_t kMaxPackageEntries = 1000;
inline constexpr uint64_t kMaxExpandedBytes = 25ull << 20;
// The package folder is depth 0, its entries depth 1.
inline constexpr int kSkillSearchDepth = 6;

AppError download_too_large();
AppError too_many_files();

// A running byte total against the expanded-size limit; it saturates rather than wrapping.
class ExpandedSize {
public:
    Result<void> add(uint64_t bytes);

private:
    uint64_t total_ = 0;
};

}  // namespace dornavelt::services::market
