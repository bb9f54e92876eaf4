/*
 * Repeats write until no bytes are left; when a call fails, what earlier calls wrote stays in the
 * file.
 */
#include "util/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace dornavelt {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace dornavelt
