#include "services/checksum/checksum.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "util/paths.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::checksum {
namespace {

// Small enough to come from the heap rather than a fresh mapping per call.
constexpr size_t kChunk = 64 * 1024;
constexpr std::string_view kSeparator("\0", 1);

WalkError walk_error(const std::filesystem::path& path, int code) {
    return WalkError{path_to_text(path), IoError::from_errno(code)};
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// One pass over the tree. Each folder's entries are visited in byte order of their names, so the depth-first order
// is the component-wise order of the relative paths. The result must be as if the whole tree were walked before any
// file is read: after a failed read hashing stops, the walk goes on, and a walk failure anywhere wins.
class Walker {
public:
    // Takes ownership of `fd`, an open folder.
    Result<void> folder(int fd, const std::filesystem::path& path, const std::string& prefix) {
        Fd closer{fd};
        struct Entry {
            std::string name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        // getdents64 straight on our descriptor: a DIR stream would add three calls per folder.
        for (;;) {
            const ssize_t n = getdents64(fd, dents_.data(), dents_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(walk_error(path, errno));
            if (n == 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ent = reinterpret_cast<const dirent64*>(dents_.data() + off);
                off += ent->d_reclen;
                const std::string_view name = ent->d_name;
                if (name == "." || name == "..") continue;
                entries.push_back({std::string(name), ent->d_type});
            }
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (auto& entry : entries) {
            if (entry.type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    return fail(walk_error(path / entry.name, errno));
                }
                entry.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
            if (entry.type == DT_DIR) {
                const int child = openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) return fail(walk_error(path / entry.name, errno));
                if (auto r = folder(child, path / entry.name, relative); !r) return r;
            } else if (entry.type == DT_REG) {
                file(fd, entry.name.c_str(), relative);
            }
        }
        return {};
    }

    // Hashes the regular file `name` of the open folder `dir_fd`, unless a read failed before.
    void file(int dir_fd, const char* name, const std::string& relative, bool follow_link = false) {
        if (read_error_) return;
        const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
        Fd closer{fd};
        if (fd < 0) {
            read_error_ = AppError::io(errno);
            return;
        }
        hash_.update(utf8::lossy(relative));
        hash_.update(kSeparator);
        for (;;) {
            const ssize_t n = read(fd, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read_error_ = AppError::io(errno);
                return;
            }
            if (n == 0) break;
            hash_.update(std::string_view(buf_.data(), static_cast<size_t>(n)));
        }
        hash_.update(kSeparator);
    }

    Result<std::string> finish() {
        if (read_error_) return fail(std::move(*read_error_));
        return hash_.hex_digest();
    }

private:
    Sha256 hash_;
    std::vector<char> buf_ = std::vector<char>(kChunk);
    std::vector<char> dents_ = std::vector<char>(32 * 1024);
    std::optional<AppError> read_error_;
};

}  // namespace

Result<std::string> directory_checksum(const std::filesystem::path& folder) {
    Walker walker;
    // The folder itself is entered even when it is reached through a link.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (auto r = walker.folder(fd, folder, ""); !r) return fail(r.error());
        return walker.finish();
    }
    const int code = errno;
    struct stat st {};
    if (code != ENOTDIR || stat(folder.c_str(), &st) != 0) return fail(walk_error(folder, code));
    // A file given as the folder is its own one entry, with an empty relative path.
    if (S_ISREG(st.st_mode)) walker.file(AT_FDCWD, folder.c_str(), "", true);
    return walker.finish();
}

}  // namespace dornavelt::services::checksum
