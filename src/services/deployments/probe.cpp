#include "services/deployments/probe.hpp"

#include <sys/stat.h>

namespace dornavelt::services::deployments {

bool stands_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace dornavelt::services::deployments
