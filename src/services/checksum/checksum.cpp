#include "services/checksum/checksum.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "services/skill_tree/skill_tree.hpp"
#include "util/paths.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace dornavelt::services::checksum {
namespace {

using skill_tree::SkillFile;

// Small enough to come from the heap rather than a fresh mapping per call.
constexpr size_t kChunk = 64uz * 1024;
constexpr std::string_view kSeparator("\0", 1);

// Hashes the files a walk meets, in its order, which is the component-wise order of the relative paths. Links are
// never followed, so no link fails it and nothing a link reaches is hashed. The result must be as if the whole tree were walked before any file is read: after a
// failed read hashing stops, the walk goes on, and a walk failure anywhere wins.
class Hasher : public skill_tree::SkillTreeVisitor {
public:
    Hasher(const skill_tree::KnownFile* known, const std::filesystem::path& folder) : known_(known), folder_(folder) {}

    Result<void> file(const SkillFile& file) override {
        if (read_error_) return {};
        if (known_ != nullptr && file.relative == known_->relative) {
            hash_.begin_file(file.relative);
            hash_.add(known_->bytes);
            hash_.end_file();
            return {};
        }
        auto fd = file.open();
        if (!fd) {
            read_error_ = about(shown_path(file_path(file.relative)), std::move(fd.error()));
            return {};
        }
        hash(fd->get(), file.relative);
        return {};
    }

    // Hashes the open file under the name `relative`, unless a read failed before.
    void hash(int fd, const std::string& relative) {
        if (read_error_) return;
        hash_.begin_file(relative);
        for (;;) {
            const ssize_t n = read(fd, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read_error_ = about(shown_path(file_path(relative)), AppError::io(errno));
                return;
            }
            if (n == 0) break;
            hash_.add(std::string_view(buf_.data(), static_cast<size_t>(n)));
        }
        hash_.end_file();
    }

    Result<std::string> finish() {
        if (read_error_) return fail(std::move(*read_error_));
        return hash_.finish();
    }

private:
    // A read failure names the file; the folder itself when it was given as a file.
    std::filesystem::path file_path(const std::string& relative) const {
        return relative.empty() ? folder_ : folder_ / relative;
    }

    const skill_tree::KnownFile* known_;
    const std::filesystem::path& folder_;
    ChecksumBuilder hash_;
    std::vector<char> buf_ = std::vector<char>(kChunk);
    std::optional<AppError> read_error_;
};

WalkError walk_error(const std::filesystem::path& path, int code) {
    return WalkError{path_to_text(path), IoError::from_errno(code)};
}

Result<std::string> checksum_of(const std::filesystem::path& folder, const skill_tree::KnownFile* known) {
    Hasher hasher(known, folder);
    // The folder itself is entered even when it is reached through a link.
    UniqueFd root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) {
        if (auto r = skill_tree::walk_skill_tree(std::move(root), folder, skill_tree::Links::kept, hasher); !r) return fail(r.error());
        return hasher.finish();
    }
    const int code = errno;
    struct stat st {};
    if (code != ENOTDIR || stat(folder.c_str(), &st) != 0) return fail(walk_error(folder, code));
    // A file given as the folder is its own one entry, with an empty relative path.
    if (S_ISREG(st.st_mode)) {
        UniqueFd file(open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file) return fail(about(shown_path(folder), AppError::io(errno)));
        hasher.hash(file.get(), "");
    }
    return hasher.finish();
}

}  // namespace

void ChecksumBuilder::begin_file(std::string_view relative) {
    if (utf8::is_valid(relative)) {
        hash_.update(relative);
    } else {
        hash_.update(utf8::lossy(relative));
    }
    hash_.update(kSeparator);
}

void ChecksumBuilder::end_file() { hash_.update(kSeparator); }

Result<std::string> directory_checksum(const std::filesystem::path& folder) { return checksum_of(folder, nullptr); }

Result<std::string> directory_checksum(const std::filesystem::path& folder, const skill_tree::KnownFile& known) {
    return checksum_of(folder, &known);
}

}  // namespace dornavelt::services::checksum
