#include "services/vault/copy.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "services/checksum/checksum.hpp"
#include "util/fd_write.hpp"
#include "util/folder_chain.hpp"
#include "util/paths.hpp"
#include "util/skill_tree.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;
namespace {

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// The copy reports what went wrong as an Io error, whatever the walk calls it.
AppError as_io(AppError e) {
    if (e.walk_error()) return e.walk_error()->cause;
    return e;
}

// Writes what a walk of the source meets into the destination tree, one folder of it open per level of the walk.
// With a checksum, each file is read and written through a buffer and what is written is hashed, so the digest is
// that of the copy's own bytes.
class Copier : public SkillTreeVisitor {
public:
    Copier(UniqueFd destination_fd, const fs::path& destination, CopiedSkill* read)
        : to_(std::move(destination_fd)), destination_(destination), read_(read) {
        if (read_ != nullptr) checksum_.emplace();
    }

    // A new file with the source's contents and permission bits.
    Result<void> file(const SkillFile& file) override {
        auto in = file.open();
        if (!in) return fail(in.error());
        struct stat st {};
        if (::fstat(in->get(), &st) != 0) return fail(AppError::io(errno));
        constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd out(::openat(to_.top(), base_name(file.relative), kCreate, 0200));
        if (!out) return fail(AppError::io(errno));
        if (::fchmod(out.get(), st.st_mode) != 0) return fail(AppError::io(errno));
        if (checksum_) return copy_hashing(in->get(), out.get(), st.st_size, file);
        for (off_t left = st.st_size; left > 0;) {
            const ssize_t n = ::sendfile(out.get(), in->get(), nullptr, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(AppError::io(errno));
            if (n == 0) break;  // the file shrank meanwhile
            left -= n;
        }
        return {};
    }

    Result<void> enter(const SkillSubfolder& folder) override {
        const char* name = folder.name.c_str();
        struct stat existing {};
        if (::fstatat(to_.top(), name, &existing, 0) == 0) {
            return fail(AppError::skill_exists(path_to_text(destination_ / folder.relative)));
        }
        if (::mkdirat(to_.top(), name, 0777) != 0) return fail(AppError::io(errno));
        UniqueFd child(::openat(to_.top(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) return fail(AppError::io(errno));
        return to_.push(std::move(child), true);
    }

    Result<void> leave() override { return to_.pop(); }

    // Ends the copy's checksum.
    Result<void> finish() {
        if (!checksum_) return {};
        auto digest = checksum_->finish();
        if (!digest) return fail(digest.error());
        read_->checksum = std::move(*digest);
        return {};
    }

private:
    static const char* base_name(const std::string& relative) {
        const size_t slash = relative.rfind('/');
        return relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    }

    // The size the file had when opened is copied, as sendfile copies it; the checksum leaves out what a link
    // reaches, as directory_checksum does, while the copy still holds it.
    Result<void> copy_hashing(int in, int out, off_t size, const SkillFile& file) {
        const bool hashed = !file.via_link;
        const bool skill_md = file.relative == "SKILL.md";
        if (hashed) checksum_->begin_file(file.relative);
        for (off_t left = size; left > 0;) {
            const ssize_t n = ::read(in, buffer_.data(), std::min<size_t>(buffer_.size(), static_cast<size_t>(left)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(AppError::io(errno));
            if (n == 0) break;  // the file shrank meanwhile
            left -= n;
            const std::string_view bytes(buffer_.data(), static_cast<size_t>(n));
            if (auto written = write_all(out, bytes); !written) return written;
            if (hashed) checksum_->add(bytes);
            if (skill_md) read_->skill_md.append(bytes);
        }
        if (hashed) checksum_->end_file();
        return {};
    }

    FolderChain to_;
    const fs::path& destination_;
    CopiedSkill* read_;
    std::optional<services::checksum::ChecksumBuilder> checksum_;
    std::vector<char> buffer_ = std::vector<char>(read_ != nullptr ? 64 * 1024 : 0);
};

// The top of the copy: the destination and any missing folders above it are made.
Result<void> copy_root(const fs::path& source, const fs::path& destination, CopiedSkill* read) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(AppError::io(ec.value()));
    UniqueFd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return fail(AppError::io(errno));
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from) return fail(AppError::io(errno));
    Copier copier(std::move(to), destination, read);
    if (auto r = walk_skill_tree(std::move(from), source, copier); !r) return fail(as_io(std::move(r.error())));
    return copier.finish();
}

// The outermost folder on the way to `destination` that does not exist yet (not even as a link): what creating the
// destination adds. Empty when the destination itself is there.
fs::path first_missing(const fs::path& destination) {
    fs::path missing;
    for (fs::path p = destination; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) == 0) break;
        missing = p;
        if (p == p.parent_path()) break;
    }
    return missing;
}

// What weakly_canonical makes of `path`, whose part `existing` exists: that part is resolved from its open
// descriptor in one look-up rather than one per component; weakly_canonical itself where it cannot be opened.
fs::path weakly_resolved(const fs::path& path, const fs::path& existing, std::error_code& ec) {
    UniqueFd opened(::open(existing.c_str(), O_PATH | O_CLOEXEC));
    if (opened) {
        if (auto where = resolved_path(opened.get())) {
            const fs::path rest = path.lexically_relative(existing);
            if (rest.empty() || rest == ".") return *where;
            return (fs::path(*where) / rest).lexically_normal();
        }
    }
    return fs::weakly_canonical(path, ec);
}

// Whether `inner` lies at or below `outer`, both resolved through links; `inner_existing` is the part of `inner`
// that exists.
bool lies_within(const fs::path& inner, const fs::path& inner_existing, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = weakly_resolved(inner, inner_existing, ec);
    if (ec) return false;
    const fs::path b = weakly_resolved(outer, outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination, CopiedSkill* read) {
    if (exists_following_links(destination)) return fail(AppError::skill_exists(path_to_text(destination)));
    const fs::path created = first_missing(destination);
    // Copying a folder into itself (a source that holds the Vault) would walk into its own copy.
    if (lies_within(destination, created.empty() ? destination : created.parent_path(), source)) {
        return fail(AppError::io("Cannot copy a folder into itself: " + path_to_text(source)));
    }
    auto result = copy_root(source, destination, read);
    if (!result && !created.empty()) {
        std::error_code ignored;
        fs::remove_all(created, ignored);
    }
    return result;
}

}  // namespace dornavelt::services::vault
