#include "services/file_copy/contents.hpp"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/fd_write.hpp"

namespace dornavelt::services::file_copy {
namespace {

// Small enough to come from the heap rather than a fresh mapping per call.
constexpr size_t kBuffer = 64uz * 1024;
// What one sendfile call is asked for: the kernel copies at most about this much per call anyway.
constexpr size_t kKernelChunk = size_t{1} << 30;

Result<void> copy_through_buffer(int from, int to, const CopiedBytes& seen) {
    std::vector<char> buffer(kBuffer);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(AppError::io(errno));
        if (n == 0) return {};
        const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
        if (auto written = write_all(to, bytes); !written) return written;
        if (seen) seen(bytes);
    }
}

}  // namespace

Result<void> copy_contents(int from, int to, const CopiedBytes& seen) {
    if (seen) return copy_through_buffer(from, to, seen);
    for (bool copied_any = false;;) {
        const ssize_t n = ::sendfile(to, from, nullptr, kKernelChunk);
        if (n < 0 && errno == EINTR) continue;
        // Nothing was copied yet, so the buffer can still do all of it.
        if (n < 0 && !copied_any && (errno == EINVAL || errno == ENOSYS)) return copy_through_buffer(from, to, seen);
        if (n < 0) return fail(AppError::io(errno));
        if (n == 0) return {};
        copied_any = true;
    }
}

}  // namespace dornavelt::services::file_copy
