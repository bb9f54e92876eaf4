/*
 * Opens one output file of a package for writing and reports either step's failure as an Io error
 * that carries the system's error number.
 */
#include "services/market/package_files.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace dornavelt::services::market {

Result<UniqueFd> create_package_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec.value()));
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail(AppError::io(errno));
    return fd;
}

}  // namespace dornavelt::services::market
