#include "util/text_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/utf8.hpp"

namespace dornavelt {

Result<void> require_regular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return fail(AppError::io(EISDIR));
    return fail(AppError::io("not a regular file"));
}

Result<std::string> read_text_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(AppError::io(errno));
    // The path may have been replaced since it was checked.
    if (auto regular = require_regular(st.st_mode); !regular) return fail(regular.error());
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

}  // namespace dornavelt
