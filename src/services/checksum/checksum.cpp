#include "services/checksum/checksum.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "util/paths.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::checksum {
namespace {

constexpr size_t kChunk = 128 * 1024;

struct RegularFile {
    std::filesystem::path path;
    std::string relative;  // raw bytes, '/'-separated
};

WalkError walk_error(const std::filesystem::path& path, int code) {
    return WalkError{path_to_text(path), IoError::from_errno(code)};
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Appends the regular files below `dir` in component-wise order: each folder's entries are visited in byte order of
// their names, so a depth-first walk yields the sorted list without a global sort.
Result<void> collect(const std::filesystem::path& dir, const std::string& prefix, std::vector<RegularFile>& out) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return fail(walk_error(dir, errno));
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* ent = readdir(handle.get());
        if (ent == nullptr) {
            if (errno != 0) return fail(walk_error(dir, errno));
            break;
        }
        const std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), ent->d_type});
    }
    const int dir_fd = dirfd(handle.get());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (auto& entry : entries) {
        if (entry.type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return fail(walk_error(dir / entry.name, errno));
            }
            entry.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.type == DT_DIR) {
            if (auto r = collect(dir / entry.name, relative, out); !r) return r;
        } else if (entry.type == DT_REG) {
            out.push_back({dir / entry.name, std::move(relative)});
        }
    }
    return {};
}

struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
};

Result<void> feed_file(Sha256& hash, const std::filesystem::path& path, std::vector<char>& buf) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(AppError::io(errno));
    FdCloser closer{fd};
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io(errno));
        }
        if (n == 0) return {};
        hash.update(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
}

}  // namespace

Result<std::string> directory_checksum(const std::filesystem::path& folder) {
    // The folder itself is entered even when it is reached through a link.
    struct stat root {};
    if (stat(folder.c_str(), &root) != 0) return fail(walk_error(folder, errno));
    std::vector<RegularFile> files;
    if (S_ISDIR(root.st_mode)) {
        if (auto r = collect(folder, "", files); !r) return fail(r.error());
    } else if (S_ISREG(root.st_mode)) {
        files.push_back({folder, ""});
    }

    Sha256 hash;
    std::vector<char> buf(kChunk);
    for (const auto& file : files) {
        hash.update(utf8::lossy(file.relative));
        hash.update(std::string_view("\0", 1));
        if (auto r = feed_file(hash, file.path, buf); !r) return fail(r.error());
        hash.update(std::string_view("\0", 1));
    }
    return hash.hex_digest();
}

}  // namespace dornavelt::services::checksum
