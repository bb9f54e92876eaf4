/*
 * Builds the refusals for packages over a limit and keeps the running byte total. The figures in
 * the messages come from the constants, so text and limit change together.
 */
#include "services/market/package_limits.hpp"

#include <limits>
#include <string>

namespace dornavelt::services::market {

AppError download_too_large() {
    // Shifting by 20 turns bytes into whole MiB: 10485760 prints as 10.
    return AppError::invalid_input("Skill package exceeds the " + std::to_string(kMaxDownloadBytes >> 20) +
                                   " MiB download limit");
}

AppError too_many_files() {
    return AppError::invalid_input("Skill package contains more than " + std::to_string(kMaxPackageEntries) +
                                   " files");
}

Result<void> ExpandedSize::add(uint64_t bytes) {
    // Compares before adding, since the sum itself could wrap to a small number and pass. A
    // refused total stays above the limit, so later calls fail too.
    total_ = bytes > std::numeric_limits<uint64_t>::max() - total_ ? std::numeric_limits<uint64_t>::max()
                                                                   : total_ + bytes;
    if (total_ <= kMaxExpandedBytes) return {};
    return fail(AppError::invalid_input("Expanded skill exceeds the " + std::to_string(kMaxExpandedBytes >> 20) +
                                        " MiB limit"));
}

}  // namespace dornavelt::services::market
