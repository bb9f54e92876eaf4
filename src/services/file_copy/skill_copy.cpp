#include "services/file_copy/skill_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "services/checksum/checksum.hpp"
#include "services/file_copy/contents.hpp"
#include "services/skill_tree/skill_tree.hpp"
#include "util/fd_write.hpp"
#include "util/folder_chain.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::file_copy {
namespace fs = std::filesystem;
namespace {

using skill_tree::Links;

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// The copy reports what went wrong as an Io error, whatever the walk calls it.
AppError as_io(AppError e) {
    if (e.walk_error()) return e.walk_error()->cause;
    return e;
}

const char* base_name(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// What a copy that sums is given, and its digest so far.
struct Summing {
    const skill_tree::KnownFile& known;
    checksum::ChecksumBuilder checksum;
};

// Writes what a walk of the source meets into the destination tree, one folder of it open per level of the walk.
// When summing, what is written is hashed, so the digest is that of the copy's own bytes.
class Copier : public skill_tree::SkillTreeVisitor {
public:
    Copier(UniqueFd destination_fd, const fs::path& source, const fs::path& destination, Links links,
           Summing* summing)
        : to_(std::move(destination_fd)), source_(source), destination_(destination), links_(links),
          summing_(summing) {}

    // A new file with the source's contents and permission bits.
    Result<void> file(const skill_tree::SkillFile& file) override {
        const bool known = summing_ != nullptr && file.relative == summing_->known.relative;
        UniqueFd in;
        struct stat st {};
        if (known) {
            auto status = file.status();
            if (!status) return fail(status.error());
            st = *status;
        } else {
            auto opened = file.open();
            if (!opened) return fail(opened.error());
            in = std::move(*opened);
            if (::fstat(in.get(), &st) != 0) return fail(AppError::io(errno));
        }
        if (!S_ISREG(st.st_mode)) return fail(AppError::io("Not a regular file: " + path_to_text(source_ / file.relative)));
        constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd out(::openat(to_.top(), base_name(file.relative), kCreate, 0200));
        if (!out) return fail(AppError::io(errno));
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(AppError::io(errno));
        if (summing_ == nullptr) return copy_contents(in.get(), st, out.get());
        // What a link reaches is left out of the checksum, as directory_checksum leaves it out, while the copy
        // still holds it.
        const bool hashed = !file.via_link;
        checksum::ChecksumBuilder& sum = summing_->checksum;
        if (hashed) sum.begin_file(file.relative);
        if (known) {
            if (auto written = write_all(out.get(), summing_->known.bytes); !written) return written;
            if (hashed) sum.add(summing_->known.bytes);
        } else {
            CopiedBytes seen;
            if (hashed) seen = [&sum](std::string_view bytes) { sum.add(bytes); };
            if (auto copied = copy_contents(in.get(), st, out.get(), seen); !copied) return copied;
        }
        if (hashed) sum.end_file();
        return {};
    }

    Result<void> enter(const skill_tree::SkillSubfolder& folder) override {
        const char* name = folder.name.c_str();
        struct stat existing {};
        if (::fstatat(to_.top(), name, &existing, 0) == 0) {
            return fail(AppError::skill_exists(path_to_text(destination_ / folder.relative)));
        }
        struct stat source {};
        if (::fstat(folder.fd, &source) != 0) return fail(AppError::io(errno));
        // The owner's alone while it fills; it takes the source's bits once its entries are in (leave).
        if (::mkdirat(to_.top(), name, 0700) != 0) return fail(AppError::io(errno));
        UniqueFd child(::openat(to_.top(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) return fail(AppError::io(errno));
        if (auto pushed = to_.push(std::move(child), true); !pushed) return pushed;
        modes_.push_back(source.st_mode & 07777);
        return {};
    }

    Result<void> leave() override {
        if (auto done = set_mode(modes_.back()); !done) return done;
        modes_.pop_back();
        return to_.pop();
    }

    // Gives the lowest open folder, the destination itself once the walk is back at it, its permission bits.
    Result<void> set_mode(mode_t mode) {
        if (::fchmod(to_.top(), mode) != 0) return fail(AppError::io(errno));
        return {};
    }

    Result<void> link(const skill_tree::SkillLink& link) override {
        if (::symlinkat(link.target.c_str(), to_.top(), link.name.c_str()) != 0) return fail(AppError::io(errno));
        return {};
    }

    // Into the Vault such entries are passed over; a target gets what the Vault holds, so one there is refused.
    Result<void> other(const skill_tree::SkillOther& other) override {
        if (links_ == Links::followed_inside) return {};
        return fail(AppError::io("Cannot copy what is neither a file, a folder nor a symbolic link: " +
                                 path_to_text(source_ / other.relative)));
    }

private:
    FolderChain to_;
    const fs::path& source_;
    const fs::path& destination_;
    Links links_;
    Summing* summing_;
    std::vector<mode_t> modes_;  // the source's bits of each folder entered, applied as it is left
};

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

// Makes the destination folder and answers the outermost folder this made. Where its parent stands, as for every copy
// into a staging folder, that is one mkdir: a look-up of a name that is not there yet would wait behind every other
// copy's mkdir in the same folder.
Result<fs::path> make_destination(const fs::path& destination) {
    if (::mkdir(destination.c_str(), 0700) == 0) return destination;
    const int code = errno;
    if (code == EEXIST && exists_following_links(destination)) {
        return fail(AppError::skill_exists(path_to_text(destination)));
    }
    if (code != ENOENT) return fail(AppError::io(code));
    const fs::path created = first_missing(destination);
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        if (!created.empty()) remove_tree(created);
        return fail(AppError::io(ec.value()));
    }
    return created;
}

// Whether the resolved path `inner` lies at or below the resolved path `outer`.
bool lies_within(std::string_view inner, std::string_view outer) {
    if (outer == "/") return true;
    return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// The copy into the destination folder just made.
Result<void> copy_into(const fs::path& source, const fs::path& destination, Links links, Summing* summing) {
    UniqueFd to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to) return fail(AppError::io(errno));
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!from) return fail(AppError::io(errno));
    // Copying a folder into itself (a source that holds the destination) would walk into its own copy.
    const auto inner = skill_tree::resolved_path(to.get());
    const auto outer = skill_tree::resolved_path(from.get());
    if (inner && outer && lies_within(*inner, *outer)) {
        return fail(AppError::io("Cannot copy a folder into itself: " + path_to_text(source)));
    }
    struct stat root {};
    if (::fstat(from.get(), &root) != 0) return fail(AppError::io(errno));
    Copier copier(std::move(to), source, destination, links, summing);
    if (auto r = skill_tree::walk_skill_tree(std::move(from), source, links, copier); !r) {
        return fail(as_io(std::move(r.error())));
    }
    // The skill's own folder keeps owner write, whatever the source's: the program renames it into place and moves
    // it to Backups, and a folder moves to another parent only when it may be written.
    return copier.set_mode((root.st_mode & 07777) | S_IWUSR);
}

Result<void> copy_skill(const fs::path& source, const fs::path& destination, Links links, Summing* summing) {
    auto created = make_destination(destination);
    if (!created) return fail(created.error());
    auto result = copy_into(source, destination, links, summing);
    if (!result && !created->empty()) {
        remove_tree(*created);
    }
    return result;
}

}  // namespace

Result<void> copy_skill_following_links(const fs::path& source, const fs::path& destination) {
    return copy_skill(source, destination, Links::followed_inside, nullptr);
}

Result<std::string> copy_skill_summing(const fs::path& source, const fs::path& destination,
                                       const skill_tree::KnownFile& known) {
    Summing summing{known, {}};
    if (auto r = copy_skill(source, destination, Links::followed_inside, &summing); !r) return fail(r.error());
    return summing.checksum.finish();
}

Result<void> copy_skill_keeping_links(const fs::path& source, const fs::path& destination) {
    return copy_skill(source, destination, Links::kept, nullptr);
}

}  // namespace dornavelt::services::file_copy
