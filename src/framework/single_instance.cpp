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

}  // namespace

std::expected<InstanceClaim, InstanceRefusal> claim_instance(const fs::path& folder, bool with_window) {
    InstanceClaim claim;
    if (with_window) {
        auto requests = open_window_requests(folder / kFifoName);
        if (!requests) return std::unexpected(requests.error());
        claim.window_requests = std::move(*requests);
    }
    const fs::path lock = folder / kLockName;
    claim.lock = UniqueFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!claim.lock) return std::unexpected(failure("cannot open", lock, errno));
    while (flock(claim.lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::unexpected(InstanceRefusal{true, {}});
        if (errno != EINTR) return std::unexpected(failure("cannot lock", lock, errno));
    }
    return claim;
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
