#include "util/text_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Read straight into the text, sized by the file (a byte more, so that its end is seen at once); it grows only
    // should the file grow meanwhile. The room past what was read needs no value: it is cut off.
    std::string text;
    size_t used = 0;
    const size_t room = static_cast<size_t>(st.st_size) + 1;
    for (;;) {
        if (used == text.size()) {
            text.resize_and_overwrite(std::max(room, used * 2), [](char*, size_t size) { return size; });
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    if (!utf8::is_valid(text)) return fail(AppError::io("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace dornavelt
