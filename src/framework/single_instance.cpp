#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "util/paths.hpp"

namespace dornavelt::framework {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kClosingName = "instance.closing";
constexpr const char* kNextName = "instance.next";
constexpr const char* kFifoName = "instance.fifo";

InstanceRefusal failure(std::string_view what, const fs::path& path, int code) {
    return {false, std::string(what) + " " + path_to_text(path) + ": " + std::strerror(code)};
}

bool is_fifo(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Read and write, so that the FIFO never reports an end while no start is writing to it.
std::expected<UniqueFd, InstanceRefusal> open_window_requests(const fs::path& fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return std::unexpected(failure("cannot make", fifo, errno));
    UniqueFd fd(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::unexpected(failure("cannot open", fifo, errno));
    if (!is_fifo(fd.get())) return std::unexpected(failure("cannot use", fifo, ENODEV));
    return fd;
}

std::expected<UniqueFd, InstanceRefusal> open_lock(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(failure("cannot open", path, errno));
    return fd;
}

// True once `operation` (flock's) is done, false when it would have to wait (LOCK_NB).
std::expected<bool, InstanceRefusal> lock(const UniqueFd& fd, const fs::path& path, int operation) {
    while (flock(fd.get(), operation) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return std::unexpected(failure("cannot lock", path, errno));
    }
    return true;
}

// Whether the program holding the folder has begun to close: it then holds its closing lock, which a shared one
// taken to look would wait for.
std::expected<bool, InstanceRefusal> is_closing(const UniqueFd& closing, const fs::path& path) {
    auto looked = lock(closing, path, LOCK_SH | LOCK_NB);
    if (!looked) return std::unexpected(looked.error());
    if (*looked) flock(closing.get(), LOCK_UN);
    return !*looked;
}

}  // namespace

std::expected<InstanceClaim, InstanceRefusal> claim_instance(const fs::path& folder, bool with_window,
                                                             const std::function<void()>& waiting) {
    InstanceClaim claim;
    if (with_window) {
        auto requests = open_window_requests(folder / kFifoName);
        if (!requests) return std::unexpected(requests.error());
        claim.window_requests = std::move(*requests);
    }
    const fs::path lock_path = folder / kLockName;
    const fs::path closing_path = folder / kClosingName;
    auto lock_fd = open_lock(lock_path);
    if (!lock_fd) return std::unexpected(lock_fd.error());
    claim.lock = std::move(*lock_fd);
    auto closing_fd = open_lock(closing_path);
    if (!closing_fd) return std::unexpected(closing_fd.error());
    claim.closing = std::move(*closing_fd);

    auto taken = lock(claim.lock, lock_path, LOCK_EX | LOCK_NB);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return claim;
    auto closing = is_closing(claim.closing, closing_path);
    if (!closing) return std::unexpected(closing.error());
    if (!*closing) return std::unexpected(InstanceRefusal{true, {}});

    // The running program is closing: this start follows it, unless another start already waits to.
    const fs::path next_path = folder / kNextName;
    auto next = open_lock(next_path);
    if (!next) return std::unexpected(next.error());
    auto first_to_follow = lock(*next, next_path, LOCK_EX | LOCK_NB);
    if (!first_to_follow) return std::unexpected(first_to_follow.error());
    if (!*first_to_follow) return std::unexpected(InstanceRefusal{true, {}});
    waiting();
    if (auto ended = lock(claim.lock, lock_path, LOCK_EX); !ended) return std::unexpected(ended.error());
    return claim;  // "next" is let go here: this program now holds the folder
}

void mark_closing(const InstanceClaim& claim) {
    // Starts that look hold it only for a moment; a failure leaves them turning to this program as before.
    while (flock(claim.closing.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
}

bool ask_to_show_window(const fs::path& folder) {
    // Without a reader the open fails (ENXIO) rather than waiting.
    UniqueFd fd(::open((folder / kFifoName).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || !is_fifo(fd.get())) return false;
    const char request = '\n';
    ssize_t written;
    do {
        written = ::write(fd.get(), &request, 1);
    } while (written < 0 && errno == EINTR);
    return written == 1 || errno == EAGAIN;  // a full FIFO holds earlier requests already
}

void drain_window_requests(int fd) {
    char buffer[256];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace dornavelt::framework
