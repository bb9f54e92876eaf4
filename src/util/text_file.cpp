#include "util/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace dornavelt {

namespace {

Result<void> require_regular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return fail(AppError::io(EISDIR));
    return fail(AppError::io("not a regular file"));
}

Result<std::string> read_all(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(AppError::io(errno));
    // The path may have been replaced since it was checked.
    if (auto regular = require_regular(st); !regular) return fail(regular.error());
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (!utf8::is_valid(text)) return fail(AppError::io("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
    // Checked before opening: opening a pipe or a device can block or have effects of its own.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(AppError::io(errno));
    if (auto regular = require_regular(st); !regular) return fail(regular.error());
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail(AppError::io(errno));
    return read_all(fd.get());
}

}  // namespace dornavelt
