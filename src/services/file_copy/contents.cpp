#include "services/file_copy/contents.hpp"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include "util/fd_write.hpp"

namespace dornavelt::services::file_copy {
namespace {

// Small enough to come from the heap rather than a fresh mapping per call.
constexpr size_t kBuffer = 64uz * 1024;
// What one sendfile call is asked for: the kernel copies at most about this much per call anyway.
constexpr size_t kKernelChunk = size_t{1} << 30;
// A span that runs to the end of the file, however long it has grown.
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();

// What one call is asked for: `left`, at most `most`.
size_t next_part(off_t left, size_t most) {
    return static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(most)));
}

// Up to `length` bytes from the current offset of `from` to that of `to`, through a buffer.
Result<void> copy_through_buffer(int from, int to, off_t length, const CopiedBytes& seen) {
    std::vector<char> buffer(kBuffer);
    for (off_t left = length; left > 0;) {
        const ssize_t n = ::read(from, buffer.data(), next_part(left, buffer.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(AppError::io(errno));
        if (n == 0) return {};
        const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
        if (auto written = write_all(to, bytes); !written) return written;
        if (seen) seen(bytes);
        left -= n;
    }
    return {};
}

// Up to `length` bytes from the current offset of `from` to that of `to`.
Result<void> copy_span(int from, int to, off_t length, const CopiedBytes& seen) {
    if (seen) return copy_through_buffer(from, to, length, seen);
    for (off_t left = length; left > 0;) {
        const ssize_t n = ::sendfile(to, from, nullptr, next_part(left, kKernelChunk));
        if (n < 0 && errno == EINTR) continue;
        // Nothing of the span was copied yet, so the buffer can still do all of it.
        if (n < 0 && left == length && (errno == EINVAL || errno == ENOSYS)) {
            return copy_through_buffer(from, to, length, seen);
        }
        if (n < 0) return fail(AppError::io(errno));
        if (n == 0) return {};
        left -= n;
    }
    return {};
}

void see_zeros(off_t length, const CopiedBytes& seen) {
    static constexpr std::array<char, kBuffer> kZeros{};
    for (off_t left = length; left > 0;) {
        const size_t n = next_part(left, kZeros.size());
        seen(std::string_view(kZeros.data(), n));
        left -= static_cast<off_t>(n);
    }
}

// Fewer blocks than its size needs: a file with holes (or one the file system packs, where asking costs little).
bool may_have_holes(const struct stat& st) { return st.st_blocks * 512 < st.st_size; }

// The parts of `from` that hold data, each written at its own offset of `to`, which then gets the whole size.
Result<void> copy_data_spans(int from, off_t size, int to, const CopiedBytes& seen) {
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        // A file system that cannot tell where the data lies has the whole file copied.
        if (data < 0 && errno == EINVAL && at == 0) return copy_span(from, to, kToTheEnd, seen);
        // No data after `at`: the rest is one hole (or the file shrank).
        if (data < 0 && errno == ENXIO) data = size;
        if (data < 0) return fail(AppError::io(errno));
        data = std::min(data, size);
        if (seen) see_zeros(data - at, seen);
        if (data == size) break;
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) return fail(AppError::io(errno));
        hole = std::min(hole, size);
        if (::lseek(from, data, SEEK_SET) < 0 || ::lseek(to, data, SEEK_SET) < 0) return fail(AppError::io(errno));
        if (auto copied = copy_span(from, to, hole - data, seen); !copied) return copied;
        at = hole;
    }
    while (::ftruncate(to, size) != 0) {
        if (errno != EINTR) return fail(AppError::io(errno));
    }
    return {};
}

}  // namespace

Result<void> copy_contents(int from, const struct stat& status, int to, const CopiedBytes& seen) {
    if (may_have_holes(status)) return copy_data_spans(from, status.st_size, to, seen);
    return copy_span(from, to, kToTheEnd, seen);
}

}  // namespace dornavelt::services::file_copy
